#pragma once

#include "host/audio_file.hpp"

namespace ombrithal::host {

// A short dry phrase to hear the reverb on: four plucked notes, a snare-like burst and a click, then silence
// for the tail to ring into. Mono, the same samples on every call.
AudioData dryPhrase(double sampleRate = 48000.0);

}  // namespace ombrithal::host
