#include "presets/user_presets.hpp"

#include <exception>
#include <string>

#include "platform/iplug/app_support_path.hpp"
#include "presets/format.hpp"
#include "presets/preset_folder.hpp"

namespace ombrithal::offline {

std::filesystem::path presetDirectory() {
    std::string base;
    iplug::AppSupportPath(base, false);
    return corvandell::presets::userPresetDirectory(kPresetFormat, base);
}

std::vector<corvandell::presets::SavedPreset> savedPresets() {
    try {
        return corvandell::presets::listPresets(kPresetFormat, presetDirectory());
    } catch (const std::exception&) {
        // The preset bar asks again on its next hover; an empty list is the honest answer now.
        return {};
    }
}

}  // namespace ombrithal::offline
