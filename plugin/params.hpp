#pragma once

// The plug-in's parameters, in the order the host and every saved state know them.
enum EParams {
    kBypass = 0,
    kModel,
    kVariant,
    kMix,
    kDecay,
    kPreDelay,
    kSync,
    kPreDelayNote,
    kLowFreq,
    kLowGain,
    kMidFreq,
    kMidGain,
    kMidQ,
    kHighFreq,
    kHighGain,
    kWidth,
    kDuck,
    kDuckRelease,
    kDecayNote,
    kOutput,
    kNumParams
};

static_assert(kOutput == 19 && kNumParams == 20);
