#include "updates/update_check.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <utility>

#include "updates/json.hpp"
#include "updates/network_permission.hpp"

namespace corvandell::updates {
namespace {

constexpr int kFetchTimeoutSeconds = 8;
constexpr std::size_t kMaxPageBytes = 100;
constexpr int kMaxVersionDigits = 4;

// Only the document's members with these keys are built: the rest (a feed's news, a record's other fields)
// is checked as strictly and dropped, so that a large document costs no more than reading it.
std::optional<json::Value> readJson(const std::string& text, std::initializer_list<std::string_view> keys) {
    return json::detail::Reader{&text}.document(keys);
}

// The first member with this key, whatever its kind.
json::Value* firstMember(json::Value& object, const std::string& key) {
    for (auto& [name, value] : object.members)
        if (name == key) return &value;
    return nullptr;
}

// A whole number of seconds that fits 64 bits; anything else (a fraction, an overflow to infinity) reads as
// 0.
long long wholeSeconds(const json::Value& value) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value.kind != json::Value::kNumber) return 0;
    const double x = value.number;
    if (!std::isfinite(x) || std::trunc(x) != x || x < -kTwoTo63 || x >= kTwoTo63) return 0;
    return static_cast<long long>(x);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A path on the maker's site: it can only follow the origin, never name another host or scheme.
bool pageAcceptable(const std::string& page) {
    if (page.empty() || page.size() > kMaxPageBytes || page[0] != '/') return false;
    if (page.size() > 1 && page[1] == '/') return false;
    for (const char c : page) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !isDigit(c) && c != '/' && c != '#' && c != '-' && c != '_') return false;
    }
    return true;
}

const char* setValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<Version> parseVersion(const std::string& text) {
    Version version{};
    std::size_t pos = 0;
    for (std::size_t group = 0; group < version.size(); ++group) {
        if (group > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        int digits = 0;
        int value = 0;
        while (pos < text.size() && isDigit(text[pos]) && digits < kMaxVersionDigits) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        version[group] = value;
    }
    if (pos != text.size()) return std::nullopt;
    return version;
}

UpdateCheck::UpdateCheck(Config config) : config(withDefaults(std::move(config))) {
    // An allocation failure here fails the plug-in's construction, as any other would.
    reloadOrThrow();
}

Config UpdateCheck::withDefaults(Config config) {
    if (!config.clock) {
        config.clock = [] {
            using namespace std::chrono;
            return static_cast<long long>(
                duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000000);
        };
    }
    if (!config.fetch) {
        config.fetch = [](const std::string& url, std::stop_token abandon) {
            return platform::getJson(url, kFetchTimeoutSeconds, std::move(abandon));
        };
    }
    if (!config.networkAllowed) config.networkAllowed = platform::mayUseNetwork;
    if (const char* url = setValue(kFeedUrlVariable)) config.feedUrl = url;
    if (const char* folder = setValue(kFolderVariable)) config.directory = folder;
    return config;
}

std::filesystem::path UpdateCheck::offFile() const { return config.directory / kOffName; }
std::filesystem::path UpdateCheck::recordFile() const { return config.directory / kRecordName; }

bool UpdateCheck::folderUsable() const { return config.directory.is_absolute(); }

bool UpdateCheck::offEntryExists() const {
    if (!folderUsable()) return false;
    // Any entry counts, a dangling link included; an error other than "not found" counts as no entry.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(offFile(), error);
    if (error) return false;
    return status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

std::string UpdateCheck::recordText(const Record& record) {
    return "{\"version\":1,\"checked_at\":" + std::to_string(record.checkedAt) +
           ",\"feed\":" + json::quote(record.feed) + "}\n";
}

UpdateCheck::Record UpdateCheck::readRecord() const {
    Record record;
    if (!folderUsable()) return record;
    const auto content = readFile(recordFile());
    if (!content || content->empty()) return record;
    auto document = readJson(*content, {"checked_at", "feed"});
    if (!document || document->kind != json::Value::kObject) return record;
    if (const auto* checkedAt = firstMember(*document, "checked_at"))
        record.checkedAt = wholeSeconds(*checkedAt);
    if (auto* feed = firstMember(*document, "feed")) {
        if (feed->kind == json::Value::kString && feed->text.size() <= kMaxFileBytes && readJson(feed->text, {}))
            record.feed = std::move(feed->text);
    }
    return record;
}

bool UpdateCheck::writeRecord(const Record& record) const {
    if (!folderUsable()) return false;
    const std::string text = recordText(record);
    // Quoting can grow a feed several-fold; a record nobody could read back would lose the feed everywhere.
    if (text.size() > kMaxFileBytes) return false;
    return writeFile(recordFile(), text);
}

std::optional<Notice> UpdateCheck::noticeFrom(const Record& record) const {
    if (record.feed.size() > kMaxFileBytes) return std::nullopt;
    auto feed = readJson(record.feed, {config.product});
    if (!feed || feed->kind != json::Value::kObject) return std::nullopt;
    const auto* entry = firstMember(*feed, config.product);
    if (entry == nullptr) return std::nullopt;
    auto version = entry->string("version");
    const auto page = entry->string("page");
    if (!version || !page || !pageAcceptable(*page)) return std::nullopt;
    const auto offered = parseVersion(*version);
    const auto installed = parseVersion(config.version);
    if (!offered || !installed || !(*offered > *installed)) return std::nullopt;
    return Notice{std::move(*version), kMakerOrigin + *page};
}

UpdateCheck::State UpdateCheck::readState() const {
    State state;
    state.enabled = offEntryExists() ? 0 : 1;
    if (state.enabled == 1) state.notice = noticeFrom(readRecord());
    return state;
}

void UpdateCheck::publish(State state) {
    const std::lock_guard lock(mutex);
    const bool noticeChanged =
        current.has_value() != state.notice.has_value() ||
        (current && (current->version != state.notice->version || current->url != state.notice->url));
    const bool changed = enabled != state.enabled || noticeChanged;
    enabled = state.enabled;
    current = std::move(state.notice);
    if (changed) ++generation;
}

void UpdateCheck::reloadOrThrow() {
    const std::lock_guard serial(reloadMutex);
    publish(readState());
}

void UpdateCheck::reload() {
    try {
        reloadOrThrow();
    } catch (...) {
        // Out of memory while reading: the last published state stays.
    }
}

void UpdateCheck::setEnabled(bool on) {
    try {
        if (folderUsable()) {
            if (on) {
                std::error_code ignored;
                std::filesystem::remove(offFile(), ignored);
            } else {
                writeFile(offFile(), kOffText);
            }
        }
    } catch (...) {
        // The following reload shows whatever the files now say.
    }
    reload();
}

std::optional<Notice> UpdateCheck::notice() const {
    const std::lock_guard lock(mutex);
    return current;
}

}  // namespace corvandell::updates
