/*
 * Reads and writes preset files: a header line, then key=value lines where name holds the stored
 * name and state holds the Base64 of the state chunk. Reading goes through readSmallRegularFile,
 * which checks type and size before and after opening, and then through parsePreset over the text.
 * Writing picks a file with presetPathForName, which reads existing candidates to find one holding
 * the same name, and hands the text to replaceFile.
 */
#include "presets/preset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "presets/base64.hpp"
#include "presets/files.hpp"

namespace corvandell::presets {
namespace {

constexpr int kCandidateCount = 1000;  // the base file and "-1" to "-999"
constexpr char kFallbackName[] = "Preset";

std::string headerError(const Format& format, const std::string& displayName) {
    return std::string("not an ") + format.product + " preset: " + displayName;
}

void dropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

enum class FileRead { ok, unreadable, tooLarge };

// Never opens what is not a regular file: a FIFO would block the caller and a device could be endless.
FileRead readSmallRegularFile(const std::filesystem::path& file, std::string& text) {
    struct stat info {};
    // stat follows links, so a link to a regular file is read; anything else, or a failed stat,
    // counts as unreadable.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileRead::unreadable;
    if (static_cast<unsigned long long>(info.st_size) > kLargestPresetFile) return FileRead::tooLarge;
    // O_NONBLOCK keeps open from waiting if the name became a FIFO after the stat; O_NOCTTY keeps
    // a terminal device from becoming the controlling one.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FileRead::unreadable;
    // The name may have been swapped for something else since the stat.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileRead::unreadable;
    }
    FileRead result = FileRead::ok;
    text.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = FileRead::unreadable;
            break;
        }
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > kLargestPresetFile) {
            result = FileRead::tooLarge;  // it grew since the stat
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return result;
}

}  // namespace

std::string storedName(const std::string& name) {
    std::string stored = name;
    for (char& c : stored) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return stored;
}

bool parsePreset(const Format& format, std::istream& in, SavedPreset& preset, std::string& error,
                 std::string displayName) {
    std::string line;
    // A stream that has already failed, or one with no first line, gets the same error as a wrong
    // header.
    if (!in || !std::getline(in, line)) {
        error = headerError(format, displayName);
        return false;
    }
    dropCarriageReturn(line);
    if (line != format.header) {
        error = headerError(format, displayName);
        return false;
    }

    // Fields are cleared only after the header matches; on a header failure preset keeps what it
    // had.
    preset.name.clear();
    preset.state.clear();
    preset.path.clear();
    bool hasState = false;
    while (std::getline(in, line)) {
        dropCarriageReturn(line);
        const auto equals = line.find('=');
        // Lines without '=' and keys other than name and state are ignored, blank lines included.
        if (equals == std::string::npos) continue;
        const std::string_view key(line.data(), equals);
        if (key == "name") {
            // The value is everything after the first '=', so a name may contain '='; the last
            // name line wins.
            preset.name = line.substr(equals + 1);
        } else if (key == "state") {
            // The last state line decides, good or bad.
            hasState = fromBase64(line.substr(equals + 1), preset.state) && !preset.state.empty();
        }
    }
    if (!hasState) {
        error = "the preset has no readable state: " + displayName;
        return false;
    }
    return true;
}

bool readPreset(const Format& format, const std::filesystem::path& file, SavedPreset& preset,
                std::string& error) {
    const std::string displayName = file.filename().string();
    std::string text;
    switch (readSmallRegularFile(file, text)) {
        case FileRead::unreadable:
            error = headerError(format, displayName);
            return false;
        case FileRead::tooLarge:
            error = "the preset is too large: " + displayName;
            return false;
        case FileRead::ok:
            break;
    }
    std::istringstream in(std::move(text));
    if (!parsePreset(format, in, preset, error, displayName)) return false;
    // A file with no name line, or with "name=" and nothing after it, takes the file's stem.
    if (preset.name.empty()) preset.name = file.stem().string();
    preset.path = file;
    return true;
}

std::filesystem::path presetPathForName(const Format& format, const std::filesystem::path& folder,
                                        const std::string& name) {
    if (!folder.is_absolute()) return {};
    // The file is found by the name as it will be stored, so a name with a line break finds its file again.
    const std::string wanted = storedName(name);
    const std::string stem = files::safeFileName(wanted, kFallbackName);
    // Candidates are tried in order, and the first that is absent or holds the same stored name
    // wins. Example: if Pad.ompreset holds another name and Pad-1.ompreset is absent,
    // Pad-1.ompreset is returned.
    for (int i = 0; i < kCandidateCount; ++i) {
        const auto candidate =
            folder / (i == 0 ? stem + format.extension : stem + "-" + std::to_string(i) + format.extension);
        std::error_code code;
        const auto status = std::filesystem::status(candidate, code);
        // Only a name that is not there is free; a name we cannot look at may hold someone's preset.
        if (status.type() == std::filesystem::file_type::not_found) return candidate;
        // A status error other than not-found means the candidate is skipped and never chosen.
        if (code) continue;
        SavedPreset existing;
        std::string ignored;
        if (readPreset(format, candidate, existing, ignored) && existing.name == wanted) return candidate;
    }
    return {};
}

bool writePreset(const Format& format, const std::filesystem::path& folder, const std::string& name,
                 const std::vector<unsigned char>& state, std::string& error) {
    if (folder.empty()) {
        error = "there is no preset folder";
        return false;
    }
    if (!folder.is_absolute()) {
        error = "the preset folder is not an absolute path: " + folder.string();
        return false;
    }
    const auto file = presetPathForName(format, folder, name);
    if (file.empty()) {
        error = "no free file name for " + storedName(name);
        return false;
    }
    // The text is the header, name and state lines, each ending in LF. The name goes through
    // storedName so it stays on one line and matches what presetPathForName looked for.
    std::string text = format.header;
    text += "\nname=";
    text += storedName(name);
    text += "\nstate=";
    text += toBase64(state);
    text += '\n';
    return files::replaceFile(file, text, error);
}

}  // namespace corvandell::presets
