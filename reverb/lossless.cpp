/*
 * Renders the undamped stereo response of a sixteen-line feedback delay network to one unit
 * impulse. Before the sample loop, delayLineLengths, networkSigns and mixGroupSize fix the network
 * from the variant. Each sample passes the input through the chained all-pass diffusers and reads
 * every line. The lines are summed with signed weights into left and right, mixed orthonormally by
 * mix, and written back with the diffused input added.
 */
#include "reverb/lossless.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace ombrithal::dsp {
namespace {

constexpr double kMaxDiffusion = 0.95;
constexpr double kMinLineSamples = 2.0;
constexpr double kMinLineSpread = 16.0;  // samples between the shortest and longest line, at least

void requireSampleRate(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw std::invalid_argument("sample rate must be finite and positive");
}

// Trial division restarts at 2 after every increment, so the result is the smallest prime at or
// above value; for example 25 tries 26, 27 and 28 and returns 29. Values below 4 come back
// unchanged, which is why the caller only passes 4 and up.
long nextPrimeFrom(long value) {
    for (long d = 2; d * d <= value;) {
        if (value % d == 0) {
            ++value;
            d = 2;
        } else {
            ++d;
        }
    }
    return value;
}

// A Schroeder all-pass on its own circular buffer.
struct Diffuser {
    std::vector<double> buffer;
    std::size_t index = 0;

    // Stores x + c·d and outputs d − c·w, an all-pass at unit gain; the buffer must be non-empty,
    // which renderLossless ensures with at least one sample.
    double process(double x, double c) {
        const double d = buffer[index];
        const double w = x + c * d;
        buffer[index] = w;
        if (++index == buffer.size()) index = 0;
        return d - c * w;
    }
};

// One recirculating delay line; reading before writing at the same index gives a delay of its full length.
struct DelayLine {
    std::vector<double> buffer;
    std::size_t index = 0;
};

}  // namespace

namespace detail {

std::array<int, kLineCount> delayLineLengths(const ReverbVariant& variant, double sampleRate) {
    // The shortest line is at least 2 samples and the longest at least 16 beyond it, so ratio
    // always exceeds 1.
    const double shortest = std::max(variant.shortestDelayMs * 0.001 * sampleRate, kMinLineSamples);
    const double ratio =
        std::max(variant.longestDelayMs * 0.001 * sampleRate, shortest + kMinLineSpread) / shortest;
    std::array<int, kLineCount> lengths{};
    long previous = 1;
    for (int k = 0; k < kLineCount; ++k) {
        long length = std::max(std::lround(std::pow(ratio, k / 15.0) * shortest), previous + 1);
        if (length >= 4) length = nextPrimeFrom(length);
        lengths[k] = static_cast<int>(length);
        previous = length;
    }
    return lengths;
}

NetworkSigns networkSigns(std::int32_t seed) {
    // Unsigned 32-bit arithmetic: the generator relies on wrap-around modulo 2^32.
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1u;
    const auto draw = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state & 0x80000000u) != 0 ? 1.0 : -1.0;
    };
    NetworkSigns signs{};
    for (double& g : signs.inputGains) g = 0.25 * draw();
    for (double& s : signs.outputSigns) s = draw();
    return signs;
}

int mixGroupSize(int mixSize) {
    // For example, mixSize 12 gives 8, and 0 or a negative size gives 1.
    const int limit = std::min(std::max(mixSize, 1), kLineCount);
    int group = 1;
    while (group * 2 <= limit) group *= 2;
    return group;
}

void mix(std::array<double, kLineCount>& values, int groupSize) {
    assert(groupSize >= 1 && groupSize <= kLineCount && (groupSize & (groupSize - 1)) == 0);
    for (int h = 1; h < groupSize; h *= 2) {
        for (int block = 0; block < kLineCount; block += 2 * h) {
            for (int j = block; j < block + h; ++j) {
                const double a = values[j];
                const double b = values[j + h];
                values[j] = a + b;
                values[j + h] = a - b;
            }
        }
    }
    const double norm = 1.0 / std::sqrt(static_cast<double>(groupSize));
    for (double& v : values) v *= norm;
}

}  // namespace detail

ReverbImpulse renderLossless(const ReverbVariant& variant, double sampleRate, int length,
                             const StopRequest& stop) {
    requireSampleRate(sampleRate);
    ReverbImpulse out;
    out.sampleRate = sampleRate;
    // The sample rate is still set on an empty result.
    if (length < 1) return out;
    assignInStretches(out.left, static_cast<std::size_t>(length), stop);
    assignInStretches(out.right, static_cast<std::size_t>(length), stop);

    const auto lengths = detail::delayLineLengths(variant, sampleRate);
    std::array<DelayLine, kLineCount> lines;
    for (int k = 0; k < kLineCount; ++k) lines[k].buffer.assign(static_cast<std::size_t>(lengths[k]), 0.0);

    const detail::NetworkSigns signs = detail::networkSigns(variant.seed);
    std::array<double, kLineCount> rightSigns{};
    // Odd lines enter the right channel with flipped signs, so the channels differ.
    for (int k = 0; k < kLineCount; ++k)
        rightSigns[k] = (k % 2 == 0) ? signs.outputSigns[k] : -signs.outputSigns[k];

    const int diffuserCount = std::clamp(variant.diffuserCount, 0, kMaxDiffusers);
    std::vector<Diffuser> diffusers(static_cast<std::size_t>(diffuserCount));
    for (int i = 0; i < diffuserCount; ++i) {
        const long samples = std::max(std::lround(kDiffusionMs[i] * 0.001 * sampleRate), 1L);
        diffusers[i].buffer.assign(static_cast<std::size_t>(samples), 0.0);
    }
    const double c = variant.diffusion < 0.0 ? 0.0 : std::min(variant.diffusion, kMaxDiffusion);
    const int group = detail::mixGroupSize(variant.mixSize);

    std::array<double, kLineCount> y{};
    for (int n = 0; n < length; ++n) {
        if (static_cast<std::size_t>(n) % kStopCheckSamples == 0) stop.check();
        // Only sample 0 carries input; the network then recirculates it unchanged in energy.
        double x = n == 0 ? 1.0 : 0.0;
        for (Diffuser& diffuser : diffusers) x = diffuser.process(x, c);

        // Every line is read before any is written this sample, so each line delays by its full
        // buffer length.
        for (int k = 0; k < kLineCount; ++k) y[k] = lines[k].buffer[lines[k].index];
        double left = 0.0;
        double right = 0.0;
        for (int k = 0; k < kLineCount; ++k) {
            left += signs.outputSigns[k] * y[k];
            right += rightSigns[k] * y[k];
        }
        out.left[n] = left;
        out.right[n] = right;

        detail::mix(y, group);
        for (int k = 0; k < kLineCount; ++k) {
            DelayLine& line = lines[k];
            // The mixed feedback plus the diffused input, weighted by the line's seeded ±0.25
            // gain, becomes the line's newest sample.
            line.buffer[line.index] = y[k] + signs.inputGains[k] * x;
            if (++line.index == line.buffer.size()) line.index = 0;
        }
    }
    return out;
}

}  // namespace ombrithal::dsp
