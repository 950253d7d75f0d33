#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_unit_instance.hpp"

namespace ombrithal::host {

// One "Name=value" or "Name=value@seconds" from the command line: a parameter by the name `params` lists,
// a value as a number in the parameter's range, one of its texts ("Model=Hall", "Sync=on") or a number with
// a unit as the plug-in reads typed values ("Decay=2s", "Output=-3dB"), and for an automation point the time
// in the input at which the host sets it.
struct ParameterSetting {
    std::string text;  // as given, for messages
    AudioUnitParameterID id = 0;
    AudioUnitParameterValue value = 0.0f;
    // A number with a unit: the plug-in reads it when the setting is applied, since what it stands for may
    // depend on other settings (Decay in seconds depends on the model and variant). `value` is then unused.
    std::string valueText;
    std::optional<double> atSeconds;
};

// The number a text begins with ("C" notation whatever the locale, a leading + allowed): its value, its
// digits as written and the text after them; nothing when the text does not begin with one.
struct LeadingNumber {
    double value = 0.0;
    std::string digits;
    std::string rest;
};
std::optional<LeadingNumber> leadingNumber(const std::string& text);

// True for a parameter that takes only whole steps (Model, Variant, Sync).
bool stepped(const AudioUnitInstance::Parameter& p);

// True when `text` is a setting: text before an `=` that names a parameter. Anything else is a file name.
bool isSettingText(const std::string& text, const std::vector<AudioUnitInstance::Parameter>& parameters);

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

// The message for an argument taken as a file that looks like a setting: no parameter has its name.
std::string misspeltSettingText(const std::string& text,
                                const std::vector<AudioUnitInstance::Parameter>& parameters);

// Takes args[i] when it is `--state FILE` (i then moves onto FILE) or a setting; false for anything else.
bool takeStartingArgument(const std::vector<std::string>& args, std::size_t& i,
                          const std::vector<AudioUnitInstance::Parameter>& parameters,
                          StartingArguments& start);

// The value a setting gives its parameter now: its number or text, or what the plug-in reads from its text
// with a unit. False with a message naming the setting.
bool settingValue(AudioUnitInstance& unit, const ParameterSetting& setting, AudioUnitParameterValue& value,
                  std::string& error);

// Hands the plug-in a state chunk as `ombrithal-host state save` writes it; false with a message.
bool restoreState(AudioUnitInstance& unit, const std::vector<uint8_t>& state, std::string& error);

// "WHAT failed (status N)", the host's message for a call the plug-in refused.
std::string statusText(const char* what, OSStatus status);

// False with a message when a setting has a time: `where` ("the editor") has no automation.
bool refuseTimes(const std::vector<ParameterSetting>& settings, const std::string& where, std::string& error);

// The state (when given), then each parameter's last setting without a time: first those given as plain
// values, then those with a unit, so "Decay=2s" is read for the model and variant the start ends with. The
// settings with a time are the caller's automation.
bool applyStartingPoint(AudioUnitInstance& unit, const std::vector<uint8_t>* state,
                        const std::vector<ParameterSetting>& settings, std::string& error);

}  // namespace ombrithal::host
