#pragma once

#include "reverb/reverb_variant.hpp"

namespace ombrithal::dsp {

// Room the host is told about beyond the longest impulse.
inline constexpr int kTailMarginSamples = 4096;

// Impulses longer than this many seconds drop their 50 % margin and end in a fade.
inline constexpr double kImpulseCapSeconds = 12.0;

// How an impulse's length is decided: the whole length, the built-in pre-delay, whether it was capped.
struct ImpulseLength {
    int total = 1;        // samples per channel, pre-delay included
    long preDelay = 0;    // samples of built-in pre-delay
    bool capped = false;  // true when the 50 % margin was dropped; the impulse then ends in a fade
};

// Length of renderImpulse's result for these arguments (steps before rendering). Throws std::length_error
// when it would not fit an int.
ImpulseLength impulseLength(const ReverbVariant& variant, double sampleRate, double scale);

// The longest impulse any row of kReverbVariants renders at the largest decay scale the clamp allows.
int longestImpulse(double sampleRate);

// The tail reported to the host: the longest impulse plus kTailMarginSamples.
int longestTail(double sampleRate);

}  // namespace ombrithal::dsp
