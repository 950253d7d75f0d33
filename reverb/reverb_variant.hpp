#pragma once

#include <array>
#include <cstdint>

namespace ombrithal::dsp {

// Number of octave bands, centred on 63, 125, 250, 500, 1000, 2000, 4000, 8000 and 16000 Hz.
inline constexpr int kBandCount = 9;
// The band whose decay is the variant's nominal decay (1 kHz); the Decay scale is defined against it.
inline constexpr int kNominalBand = 4;

// The synthesis recipe of one reverb variant.
struct ReverbVariant {
    double preDelayMs;                       // leading silence built into the impulse
    std::array<double, kBandCount> decay;    // seconds to fall by 60 dB, per octave band
    std::array<double, kBandCount> levelDb;  // relative band energy, a power ratio
    double shortestDelayMs;      // shortest delay line; also the first reflection after the pre-delay
    double longestDelayMs;       // target length of the longest delay line
    std::int32_t mixSize;        // lines mixed together per group, a power of two up to 16
    std::int32_t diffuserCount;  // input diffusers used, 0 to 6
    double diffusion;            // diffuser coefficient, used clamped to 0..0.95
    std::int32_t seed;           // seed of the network's sign generator
    double onsetLevel;           // level of the early response relative to the rest; 1 leaves it alone
    double onsetMs;              // time constant over which the onset shaping relaxes; 0 disables it
    double outputDb;             // energy of each finished channel
};

}  // namespace ombrithal::dsp
