#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "presets/format.hpp"
#include "presets/saved_preset.hpp"

namespace corvandell::presets {

// Preset files larger than this are refused unread: ours are a few hundred bytes.
inline constexpr std::size_t kLargestPresetFile = std::size_t{1} << 20;

// The name as a preset file stores it: CR and LF become spaces, since a name is one line.
std::string storedName(const std::string& name);

// Reads the preset text. displayName appears only in the error text. On success preset.path is empty and
// preset.name may be empty.
bool parsePreset(const Format& format, std::istream& in, SavedPreset& preset, std::string& error,
                 std::string displayName);

// Reads a preset file: only a regular file (links followed) of at most kLargestPresetFile bytes. An empty
// stored name becomes the file's stem; preset.path becomes file.
bool readPreset(const Format& format, const std::filesystem::path& file, SavedPreset& preset,
                std::string& error);

// The file a preset of this name goes to in folder: the file that already holds this name (as stored, see
// storedName), else the first free one of the name's base file and its "-1" to "-999" siblings. Only a name
// that does not exist counts as free; a file that is not a readable preset is never chosen. Empty when folder
// is not absolute or no name is free.
std::filesystem::path presetPathForName(const Format& format, const std::filesystem::path& folder,
                                        const std::string& name);

// Writes the preset into the file presetPathForName chooses, replacing it in one step.
bool writePreset(const Format& format, const std::filesystem::path& folder, const std::string& name,
                 const std::vector<unsigned char>& state, std::string& error);

}  // namespace corvandell::presets
