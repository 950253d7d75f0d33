#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "updates/http_request.hpp"

// Tells the user when the maker has published a newer version. The state lives in two small files of a folder
// that every plug-in of the maker on the machine shares: the record (time of the last check and the last feed
// fetched) and the opt-out file, whose mere presence switches checking off for all of them.
namespace corvandell::updates {

// The maker's web site: a feed's page can only add a path to it.
inline constexpr const char* kMakerOrigin = "https://www.corvandell.example";
inline constexpr const char* kFeedUrl = "https://www.corvandell.example/updates.json";
// Replace the feed address and the shared folder when set and not empty.
inline constexpr const char* kFeedUrlVariable = "CORVANDELL_UPDATES_URL";
inline constexpr const char* kFolderVariable = "CORVANDELL_UPDATES_DIR";

// Files larger than this are never read whole: the maker's other plug-ins read the same files with this cap.
inline constexpr std::size_t kMaxFileBytes = 65536;

struct Config {
    std::string product;              // the key under which the feed lists this plug-in
    std::string version;              // installed, major.minor.patch
    std::filesystem::path directory;  // of the record and opt-out files; must be absolute to be used
    std::string feedUrl;
    // Empty hooks get defaults: the system clock in whole seconds since 1970 (UTC), getJson with 8 s, and
    // the process's network permission. The fetch gives up, with status 0, once its token is stopped.
    std::function<long long()> clock;
    std::function<platform::HttpResult(const std::string&, std::stop_token)> fetch;
    std::function<bool()> networkAllowed;
};

struct Notice {
    std::string version;  // the feed's text, unchanged
    std::string url;      // the full address of the download page
};

// major, minor, patch
using Version = std::array<int, 3>;

// Exactly three groups of 1 to 4 ASCII digits separated by single full stops; leading zeros allowed.
std::optional<Version> parseVersion(const std::string& text);

// One per plug-in instance, shared by the plug-in and its worker's step. Nothing here throws for bad data or
// reports a failure: what cannot be read counts as absent, and a failed write returns false.
class UpdateCheck {
  public:
    struct Record {
        long long checkedAt = 0;  // whole seconds since 1970; 0 when no check is recorded
        std::string feed;         // the last feed accepted; empty when none
    };

    static constexpr const char* kRecordName = "updates.json";
    static constexpr const char* kOffName = "updates-off";
    static constexpr const char* kOffText =
        "The Corvandell plug-ins do not check for updates while this file is here.\n";

    // Fills the defaults, applies the environment overrides and reads the files once.
    explicit UpdateCheck(Config config);
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Re-reads both files and publishes whether checking is on and the notice; `generation` rises on a
    // change.
    void reload();
    // Removes (on) or writes (off) the opt-out file, then reloads.
    void setEnabled(bool on);
    // A copy of `current`, taken under `mutex`.
    std::optional<Notice> notice() const;
    // One scheduled check: claims the turn in the record, then fetches the feed. Blocks on the network for up
    // to the fetch's time-out: the worker's thread only. A stop on `abandon` ends the fetch at once and
    // leaves the claim as the only change; a stop before the check makes none.
    void checkIfDue(std::stop_token abandon = {});

    std::filesystem::path offFile() const;
    std::filesystem::path recordFile() const;
    Record readRecord() const;
    // False when the file was not replaced, also when the record would be too large to read back.
    bool writeRecord(const Record& record) const;
    std::optional<Notice> noticeFrom(const Record& record) const;

    // At most kMaxFileBytes of a regular file; empty when missing, unreadable, not a regular file or larger.
    static std::optional<std::string> readFile(const std::filesystem::path& path);
    // Replaces the file whole through a uniquely named temporary sibling and a rename.
    static bool writeFile(const std::filesystem::path& path, const std::string& text);

    // The record's exact text.
    static std::string recordText(const Record& record);

    const Config config;       // written only by the constructor
    mutable std::mutex mutex;  // guards current, enabled and generation only; never held over file work
    std::optional<Notice> current;
    int enabled = 1;     // 1 while checking is on
    int generation = 0;  // rises whenever `enabled` or `current` changes

  private:
    struct State {
        int enabled = 1;
        std::optional<Notice> notice;
    };

    static Config withDefaults(Config config);
    // The folder is used only when absolute: a relative one would land in the host's working folder.
    bool folderUsable() const;
    bool offEntryExists() const;
    State readState() const;
    void publish(State state);
    void reloadOrThrow();
    void check(const std::stop_token& abandon);

    // Serialises reloads from their file reads to their publication, so that an older reading never
    // replaces a newer one. Never held during network work.
    std::mutex reloadMutex;
};

// What the worker runs for this check on each pass: checkIfDue, abandoned once `stopping` is stopped, then
// reload. The step keeps the check alive for as long as the worker holds it.
std::function<void()> checkingStep(std::shared_ptr<UpdateCheck> check, std::stop_token stopping);

}  // namespace corvandell::updates
