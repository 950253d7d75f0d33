#include "reverb/impulse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "reverb/band_splitter.hpp"
#include "reverb/lossless.hpp"
#include "reverb/tail_length.hpp"

namespace ombrithal::dsp {
namespace {

constexpr double kLn1000 = 6.907755278982137;  // a 60 dB fall
constexpr double kShortestBandDecay = 0.001;   // seconds

void requireSampleRate(double sampleRate) {
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw std::invalid_argument("sample rate must be finite and positive");
}

// Adds each band, decaying at its own rate and scaled to its own level, into the output after the pre-delay.
// The gain is carried by repeated multiplication, not recomputed with a power; the output's bits rely on it.
class BandAccumulator final : public detail::BandSplitter::PairSink {
  public:
    BandAccumulator(double* left, double* right, const std::array<double, kBandCount>& start,
                    const std::array<double, kBandCount>& factor, const StopRequest& stop)
        : left_(left), right_(right), start_(start), factor_(factor), stop_(stop) {}

    void band(int index, const double* interleaved, std::size_t frames) override {
        const double f = factor_[index];
        double g = start_[index];
        inStretches(frames, stop_, [&](std::size_t from, std::size_t to) {
            for (std::size_t j = from; j < to; ++j) {
                left_[j] += interleaved[2 * j] * g;
                right_[j] += interleaved[2 * j + 1] * g;
                g *= f;
            }
        });
    }

  private:
    double* left_;
    double* right_;
    const std::array<double, kBandCount>& start_;
    const std::array<double, kBandCount>& factor_;
    const StopRequest& stop_;
};

// Scales the start of the response (up to and including the first sound, L0 samples after the pre-delay) by
// the onset level, relaxing towards 1 with the onset time constant.
void applyOnset(double* out, std::size_t n, long firstSound, double onsetLevel, double relax,
                const StopRequest& stop) {
    double e = 1.0 - std::max(onsetLevel, 0.0);
    inStretches(n, stop, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            out[j] *= 1.0 - e;
            if (static_cast<long>(j) >= firstSound) e *= relax;
        }
    });
}

void normalise(std::vector<double>& channel, double outputDb, const StopRequest& stop) {
    double energy = 0.0;
    inStretches(channel.size(), stop, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) energy += channel[j] * channel[j];
    });
    if (!(energy > 0.0)) return;
    const double gain = std::pow(10.0, outputDb / 20.0) / std::sqrt(energy);
    inStretches(channel.size(), stop, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) channel[j] *= gain;
    });
}

// Raised-cosine fade over the last second (or the whole impulse when shorter), ending near 0.
void fadeOut(ReverbImpulse& impulse, const StopRequest& stop) {
    const std::size_t length = impulse.left.size();
    const std::size_t m = std::min(static_cast<std::size_t>(std::lround(impulse.sampleRate)), length);
    inStretches(m, stop, [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from + 1; k <= to; ++k) {
            const double gain =
                0.5 - 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / static_cast<double>(m + 1));
            impulse.left[length - k] *= gain;
            impulse.right[length - k] *= gain;
        }
    });
}

}  // namespace

ReverbImpulse shape(ReverbImpulse lossless, const ReverbVariant& variant, double scale,
                    const StopRequest& stop) {
    requireSampleRate(lossless.sampleRate);
    if (lossless.left.size() != lossless.right.size())
        throw std::invalid_argument("channels differ in length");
    const double sr = lossless.sampleRate;
    const std::size_t n = lossless.left.size();
    const std::size_t pre =
        static_cast<std::size_t>(std::max(std::lround(0.001 * variant.preDelayMs * sr), 0L));

    ReverbImpulse out;
    out.sampleRate = sr;
    assignInStretches(out.left, pre + n, stop);
    assignInStretches(out.right, pre + n, stop);

    std::array<double, kBandCount> start{};
    std::array<double, kBandCount> factor{};
    for (int b = 0; b < kBandCount; ++b) {
        const double scaled = scale * variant.decay[b];
        const double rt = scaled > kShortestBandDecay ? scaled : kShortestBandDecay;
        factor[b] = std::exp(-kLn1000 / (sr * rt));
        // Dividing the power by the decay time gives every band an energy set by its level alone.
        start[b] = std::sqrt(std::pow(10.0, variant.levelDb[b] / 10.0) / rt);
    }

    // Both channels are split together; each channel's result is exactly what a split of it alone would give.
    const auto splitter = detail::BandSplitter::forSampleRate(sr);
    BandAccumulator accumulate(out.left.data() + pre, out.right.data() + pre, start, factor, stop);
    splitter.splitPair(std::move(lossless.left), std::move(lossless.right), accumulate, stop);
    stop.check();

    if (variant.onsetMs > 0.0 && variant.onsetLevel != 1.0) {
        const long firstSound = detail::delayLineLengths(variant, sr)[0];
        const double relax = std::exp(-1.0 / (variant.onsetMs * 0.001 * sr));
        applyOnset(out.left.data() + pre, n, firstSound, variant.onsetLevel, relax, stop);
        applyOnset(out.right.data() + pre, n, firstSound, variant.onsetLevel, relax, stop);
    }
    normalise(out.left, variant.outputDb, stop);
    normalise(out.right, variant.outputDb, stop);
    return out;
}

ReverbImpulse renderImpulse(const ReverbVariant& variant, double sampleRate, double scale,
                            const StopRequest& stop) {
    requireSampleRate(sampleRate);
    const ImpulseLength length = impulseLength(variant, sampleRate, scale);
    long n = length.total - length.preDelay;
    if (n < 2) n = 1;
    ReverbImpulse impulse =
        shape(renderLossless(variant, sampleRate, static_cast<int>(n), stop), variant, scale, stop);
    if (length.capped) fadeOut(impulse, stop);
    return impulse;
}

}  // namespace ombrithal::dsp
