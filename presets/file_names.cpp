/*
 * Turns a preset's display name into a file name that stays inside one folder, then joins it with
 * the folder and the extension. safeFileName replaces forbidden and control bytes with '-' and
 * cuts long names at a UTF-8 character boundary. It then trims dots and spaces at both ends, uses
 * the fallback when nothing is left, and appends '-' to reserved device names.
 */
#include <array>
#include <cstddef>
#include <string_view>

#include "presets/files.hpp"

namespace corvandell::files {
namespace {

constexpr std::size_t kLongestName = 80;
constexpr std::string_view kForbidden = "\"*/:<>?\\|";
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool isContinuationByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0xBF;
}

bool isDeviceName(const std::string& name) {
    // The part before the first dot decides, upper-cased for ASCII letters only, so "com1.x" is
    // compared as "COM1".
    std::string head = name.substr(0, name.find('.'));
    for (char& c : head) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (auto device : kDeviceNames) {
        if (head == device) return true;
    }
    return false;
}

}  // namespace

std::string safeFileName(const std::string& displayName, const std::string& fallback) {
    std::string name = displayName;
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos) c = '-';
    }
    if (name.size() > kLongestName) {
        // Cut before a character's first byte, never inside a multi-byte character.
        std::size_t n = kLongestName;
        while (n > 0 && isContinuationByte(name[n])) --n;
        name.resize(n);
    }
    const auto first = name.find_first_not_of(". ");
    if (first == std::string::npos) {
        name.clear();
    } else {
        // Example: " ..My preset. " keeps "My preset"; a name made only of dots and spaces becomes
        // empty and takes the fallback.
        name = name.substr(first, name.find_last_not_of(". ") - first + 1);
    }
    if (name.empty()) name = fallback;
    if (isDeviceName(name)) name += '-';
    return name;
}

std::filesystem::path pathForName(const std::filesystem::path& folder, const std::string& displayName,
                                  const std::string& extension, const std::string& fallback) {
    return folder / (safeFileName(displayName, fallback) + extension);
}

}  // namespace corvandell::files
