#pragma once

#include <array>
#include <cstdint>

#include "reverb/reverb_impulse.hpp"
#include "reverb/reverb_variant.hpp"
#include "reverb/stop_request.hpp"

namespace ombrithal::dsp {

inline constexpr int kLineCount = 16;
inline constexpr int kMaxDiffusers = 6;

// Delays of the input diffusers in ms, in the order they are chained.
inline constexpr std::array<double, kMaxDiffusers> kDiffusionMs{1.31, 2.17, 3.43, 5.53, 8.93, 14.41};

// Renders `length` samples per channel of the variant's lossless sixteen-line feedback delay network, excited
// by one unit impulse. The result does not decay: band shaping imposes decay, colour and level afterwards.
// Deterministic: the same arguments give the same bits. A length below 1 gives empty channels.
// Throws std::invalid_argument when the sample rate is not finite and positive, Abandoned when `stop` asks.
ReverbImpulse renderLossless(const ReverbVariant& variant, double sampleRate, int length,
                             const StopRequest& stop = {});

namespace detail {

// Lengths in samples of the sixteen delay lines: strictly increasing, geometric from about the shortest to
// about the longest delay, and prime from 4 up.
std::array<int, kLineCount> delayLineLengths(const ReverbVariant& variant, double sampleRate);

// The ±0.25 input gains and ±1 output signs drawn from the variant's seed.
struct NetworkSigns {
    std::array<double, kLineCount> inputGains;
    std::array<double, kLineCount> outputSigns;
};
NetworkSigns networkSigns(std::int32_t seed);

// The largest power of two not above mixSize, within 1..16.
int mixGroupSize(int mixSize);

// Walsh-Hadamard transform within consecutive groups of groupSize (a power of two, 1..16), then scaling of
// all sixteen by 1/sqrt(groupSize), which keeps the mix orthonormal.
void mix(std::array<double, kLineCount>& values, int groupSize);

}  // namespace detail
}  // namespace ombrithal::dsp
