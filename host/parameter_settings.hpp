#pragma once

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

}  // namespace ombrithal::host
