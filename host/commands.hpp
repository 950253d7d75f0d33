#pragma once

#include <ostream>

#include "host/audio_unit_instance.hpp"

namespace ombrithal::host {

// Sample rate and block the host prepares a unit with before it reports on it.
inline constexpr double kReportSampleRate = 48000.0;
inline constexpr uint32_t kReportBlock = 512;

// "abcd" for a four-character code.
std::string fourCharText(uint32_t code);

// Opens nothing itself: reports on an open instance. Each returns a process exit status.
int printInfo(AudioUnitInstance& unit, std::ostream& out, std::ostream& err);
int printParams(AudioUnitInstance& unit, std::ostream& out, std::ostream& err);
// The parameters' names, one a line, for scripts that tell settings from file names.
int printParamNames(AudioUnitInstance& unit, std::ostream& out, std::ostream& err);

}  // namespace ombrithal::host
