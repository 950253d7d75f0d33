#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_unit_instance.hpp"

namespace ombrithal::host {

// One "Name=value" or "Name=value@seconds" from the command line: a parameter by the name `params` lists,
// a value as a number in the parameter's range or one of its texts ("Model=Hall", "Sync=on"), and for an
// automation point the time in the input at which the host sets it.
struct ParameterSetting {
    std::string text;  // as given, for messages
    AudioUnitParameterID id = 0;
    AudioUnitParameterValue value = 0.0f;
    std::optional<double> atSeconds;
};

// False with a message naming what is wrong; names and texts match without regard to case.
bool parseParameterSetting(const std::string& text,
                           const std::vector<AudioUnitInstance::Parameter>& parameters,
                           ParameterSetting& setting, std::string& error);

// Parses every setting; the first bad one stops with its message.
bool parseParameterSettings(const std::vector<std::string>& texts, AudioUnitInstance& unit,
                            std::vector<ParameterSetting>& settings, std::string& error);

// Where a command starts the plug-in from: `--state FILE` and `Name=value ...` on its command line.
struct StartingArguments {
    std::optional<std::filesystem::path> statePath;
    std::vector<std::string> settingTexts;  // as given, in order
};

// Takes args[i] when it is `--state FILE` (i then moves onto FILE) or a Name=value; false for anything else.
bool takeStartingArgument(const std::vector<std::string>& args, std::size_t& i, StartingArguments& start);

// Hands the plug-in a state chunk as `ombrithal-host state save` writes it; false with a message.
bool restoreState(AudioUnitInstance& unit, const std::vector<uint8_t>& state, std::string& error);

// "WHAT failed (status N)", the host's message for a call the plug-in refused.
std::string statusText(const char* what, OSStatus status);

// False with a message when a setting has a time: `where` ("the editor") has no automation.
bool refuseTimes(const std::vector<ParameterSetting>& settings, const std::string& where, std::string& error);

// The state (when given), then every setting without a time in order, as the plug-in's starting point; the
// settings with a time are the caller's automation.
bool applyStartingPoint(AudioUnitInstance& unit, const std::vector<uint8_t>* state,
                        const std::vector<ParameterSetting>& settings, std::string& error);

}  // namespace ombrithal::host
