/*
 * Works out the per-user or machine-wide data folder from XDG environment variables, accepting
 * only absolute paths and returning an empty result rather than a relative one.
 */
#include "platform/iplug/app_support_path.hpp"

#include <cstdlib>
#include <string_view>

namespace iplug {
namespace {

bool isAbsolute(std::string_view text) { return !text.empty() && text.front() == '/'; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string userDataFolder() {
    // Taken as is, trailing slashes included.
    if (auto xdg = environment("XDG_DATA_HOME"); isAbsolute(xdg)) return xdg;
    if (auto home = environment("HOME"); isAbsolute(home)) {
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        return home == "/" ? std::string("/.local/share") : home + "/.local/share";
    }
    return {};
}

// The first absolute entry of $XDG_DATA_DIRS, else the usual default.
std::string systemDataFolder() {
    const std::string dirs = environment("XDG_DATA_DIRS");
    std::string_view rest(dirs);
    // Empty and relative entries are skipped: "a::/usr/share:/opt" yields "/usr/share". An unset
    // variable, or one with no absolute entry, gives the default.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto entry = rest.substr(0, colon);
        if (isAbsolute(entry)) return std::string(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return "/usr/local/share";
}

}  // namespace

void AppSupportPath(std::string& path, bool isSystem) {
    path = isSystem ? systemDataFolder() : userDataFolder();
}

}  // namespace iplug
