#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "presets/format.hpp"
#include "presets/saved_preset.hpp"

namespace corvandell::presets {

// base / the format's folder / "Presets". Empty when base is not an absolute path: a relative folder would
// put presets wherever the host's working directory happens to be.
std::filesystem::path userPresetDirectory(const Format& format, const std::string& base);

// Every readable preset of the format directly in folder, sorted by name as byte strings (presets of the same
// name by path). Unreadable files are left out silently; an error while walking the folder throws.
std::vector<SavedPreset> listPresets(const Format& format, const std::filesystem::path& folder);

}  // namespace corvandell::presets
