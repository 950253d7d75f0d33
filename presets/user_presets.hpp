#pragma once

#include <filesystem>
#include <vector>

#include "presets/saved_preset.hpp"

namespace ombrithal::offline {

// The plug-in's preset folder in the user's data folder; empty when the user has none.
std::filesystem::path presetDirectory();

// The user's presets in that folder, sorted by name; empty when it is missing or cannot be read.
std::vector<corvandell::presets::SavedPreset> savedPresets();

}  // namespace ombrithal::offline
