#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvandell::presets {

// One preset as read from a file, listed or built in.
struct SavedPreset {
    std::string name;                  // as stored (bytes, normally UTF-8), else the file's stem
    std::vector<unsigned char> state;  // the state chunk; never empty after a successful read
    std::filesystem::path path;        // empty for a built-in preset
};

}  // namespace corvandell::presets
