#include "presets/preset_folder.hpp"

#include <algorithm>

#include "presets/files.hpp"
#include "presets/preset_file.hpp"

namespace corvandell::presets {

std::filesystem::path userPresetDirectory(const Format& format, const std::string& base) {
    const std::filesystem::path root(base);
    if (!root.is_absolute()) return {};
    return root / format.folder / "Presets";
}

std::vector<SavedPreset> listPresets(const Format& format, const std::filesystem::path& folder) {
    std::vector<SavedPreset> presets;
    for (const auto& file : files::filesWithExtension(folder, format.extension)) {
        SavedPreset preset;
        std::string ignored;
        if (readPreset(format, file, preset, ignored)) presets.push_back(std::move(preset));
    }
    // std::string compares as unsigned bytes; the path settles equal names so that a name finds the same file
    // every time.
    std::sort(presets.begin(), presets.end(), [](const SavedPreset& a, const SavedPreset& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.path.native() < b.path.native();
    });
    return presets;
}

}  // namespace corvandell::presets
