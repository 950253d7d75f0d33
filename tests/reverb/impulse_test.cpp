#include "reverb/impulse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "reverb/band_splitter.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/lossless.hpp"
#include "reverb/tail_length.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {
namespace {

// Renders are shared between tests: a few of them take a noticeable fraction of a second.
const ReverbImpulse& rendered(int row, double rate, double scale) {
    static std::map<std::tuple<int, double, double>, ReverbImpulse> cache;
    auto key = std::make_tuple(row, rate, scale);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, renderImpulse(kReverbVariants[row].params, rate, scale)).first;
    return it->second;
}

double energy(const std::vector<double>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += x[i] * x[i];
    return sum;
}

std::size_t leadingZeros(const std::vector<double>& x) {
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](double v) { return v != 0.0; }) -
                                    x.begin());
}

TEST(ImpulseLength, Anchors) {
    struct Case {
        int row;
        double rate, scale;
        int total;
    };
    const Case cases[] = {
        {0, 48000, 1.0, 142783}, {3, 48000, 1.0, 89158},  {5, 48000, 1.0, 184529},
        {8, 48000, 1.0, 47167},  {9, 48000, 1.0, 148860},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const ImpulseLength length = impulseLength(kReverbVariants[c.row].params, c.rate, c.scale);
        EXPECT_EQ(length.total, c.total);
        EXPECT_FALSE(length.capped);
        const ReverbImpulse& impulse = rendered(c.row, c.rate, c.scale);
        EXPECT_EQ(impulse.left.size(), static_cast<std::size_t>(c.total));
        EXPECT_EQ(impulse.right.size(), impulse.left.size());
        EXPECT_EQ(impulse.sampleRate, c.rate);
    }
}

TEST(ImpulseLength, LongestTail) {
    EXPECT_EQ(longestTail(48000), 1024176);
    EXPECT_EQ(longestTail(44100), 941295);
    EXPECT_EQ(longestImpulse(48000), 1024176 - kTailMarginSamples);
    // Row 2 at its largest scale is the longest: capped from a natural 31.88 s to T + pre = 21.25 s.
    const ImpulseLength row2 =
        impulseLength(kReverbVariants[2].params, 48000, largestDecayScale(kReverbVariants[2]));
    EXPECT_EQ(row2.total, 1020080);
    EXPECT_TRUE(row2.capped);
    // Long, but still within the margin: nothing is capped.
    EXPECT_FALSE(impulseLength(kReverbVariants[0].params, 48000, 12.0 / 1.5 / 1.9831).capped);
    EXPECT_THROW(impulseLength(kReverbVariants[0].params, 48000, 1e9), std::length_error);
}

TEST(RenderImpulse, PreDelayLeadsWithSilence) {
    const ReverbImpulse& row3 = rendered(3, 48000, 1.0);
    EXPECT_EQ(leadingZeros(row3.left), 1037u);
    EXPECT_EQ(leadingZeros(row3.right), 1037u);
    const ReverbImpulse& row0 = rendered(0, 48000, 1.0);
    EXPECT_EQ(leadingZeros(row0.left),
              0u);  // the zero-phase filters spread a little ahead of the first sound
}

TEST(RenderImpulse, EachChannelHasTheOutputEnergy) {
    for (int row = 0; row < kVariantCount; ++row) {
        for (double scale : {1.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " scale " << scale);
            const ReverbImpulse& impulse = rendered(row, 48000, scale);
            const double expected = std::pow(10.0, kReverbVariants[row].params.outputDb / 10.0);
            EXPECT_NEAR(energy(impulse.left), expected, 1e-9 * expected);
            EXPECT_NEAR(energy(impulse.right), expected, 1e-9 * expected);
            EXPECT_NE(impulse.left, impulse.right);
        }
    }
}

// Decay time of the 1 kHz octave of a finished impulse, from the backward-integrated energy: three times the
// time it takes to fall from -5 to -25 dB (skipping the first 5 dB, where the onset shaping still acts).
double octaveDecaySeconds(const ReverbImpulse& impulse, const std::vector<double>& channel) {
    std::array<std::vector<double>, detail::kSplitBandCount> bands;
    detail::BandSplitter::forSampleRate(impulse.sampleRate).split(channel, bands);
    const std::vector<double>& band = bands[kNominalBand];
    std::vector<double> remaining(band.size() + 1, 0.0);
    for (std::size_t i = band.size(); i-- > 0;) remaining[i] = remaining[i + 1] + band[i] * band[i];
    const auto crossing = [&](double db) {
        const double level = remaining[0] * std::pow(10.0, db / 10.0);
        std::size_t i = 0;
        while (remaining[i] > level) ++i;
        return static_cast<double>(i);
    };
    return 3.0 * (crossing(-25.0) - crossing(-5.0)) / impulse.sampleRate;
}

TEST(RenderImpulse, OctaveDecaysAsScaled) {
    struct Case {
        int row;
        double scale;
    };
    // Rows whose onset shaping is short against their decay; a long onset would bend the early decay curve.
    for (const Case c :
         {Case{1, 1.0}, Case{3, 1.0}, Case{7, 1.0}, Case{8, 1.0}, Case{8, 0.5}, Case{0, 2.0}, Case{9, 3.0}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " scale " << c.scale);
        const ReverbImpulse& impulse = rendered(c.row, 48000, c.scale);
        const double expected = c.scale * kReverbVariants[c.row].params.decay[kNominalBand];
        EXPECT_NEAR(octaveDecaySeconds(impulse, impulse.left), expected, 0.1 * expected);
        EXPECT_NEAR(octaveDecaySeconds(impulse, impulse.right), expected, 0.1 * expected);
    }
}

TEST(RenderImpulse, LongestIsCappedAndFadedOut) {
    const ReverbImpulse& impulse = rendered(2, 48000, largestDecayScale(kReverbVariants[2]));
    ASSERT_EQ(impulse.left.size(), 1020080u);
    const std::size_t n = impulse.left.size();
    for (const auto* channel : {&impulse.left, &impulse.right}) {
        const double peak = std::abs(*std::max_element(
            channel->begin(), channel->end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
        // The fade's last gain is about 1e-9; a quarter into it, about 0.15; before it, the impulse is
        // untouched.
        EXPECT_LT(std::abs(channel->back()), 2e-9 * peak);
        const double beforeFade = energy(*channel, n - 60000, n - 48000);
        const double lastQuarter = energy(*channel, n - 12000, n);
        EXPECT_LT(lastQuarter, 0.05 * beforeFade);
        EXPECT_GT(beforeFade, 0.0);
    }
    // Uncapped impulses end without a fade: the last sample is just the decayed tail.
    const ReverbImpulse& row9 = rendered(9, 48000, 1.0);
    EXPECT_GT(std::abs(row9.left.back()), 0.0);
}

TEST(RenderImpulse, OnsetScalesTheStartByItsLevel) {
    // Rows 0 and 9 lift the start to three times its level, row 3 softens it to 5 %, row 8 to 35 %.
    for (int row : {0, 3, 8, 9}) {
        SCOPED_TRACE(row);
        const ReverbVariant& shaped = kReverbVariants[row].params;
        ReverbVariant plain = shaped;
        plain.onsetLevel = 1.0;
        const double rate = 48000;
        const ImpulseLength length = impulseLength(shaped, rate, 1.0);
        const ReverbImpulse lossless =
            renderLossless(shaped, rate, length.total - static_cast<int>(length.preDelay));
        const ReverbImpulse a = shape(lossless, shaped, 1.0);
        const ReverbImpulse b = shape(lossless, plain, 1.0);
        const std::size_t first = static_cast<std::size_t>(length.preDelay) +
                                  static_cast<std::size_t>(detail::delayLineLengths(shaped, rate)[0]);
        const std::size_t late = a.left.size() - 1;
        // Each channel is normalised, so compare the early ratio with the late one.
        const double early = a.left[first] / b.left[first];
        const double settled = a.left[late] / b.left[late];
        EXPECT_NEAR(early / settled, shaped.onsetLevel, 1e-9 * shaped.onsetLevel);
        EXPECT_NEAR(a.right[first - 20] / b.right[first - 20] / (a.right[late] / b.right[late]),
                    shaped.onsetLevel, 1e-9 * shaped.onsetLevel);
        // One onset time constant after the first sound the shaping has relaxed by a factor e.
        const std::size_t later =
            first + static_cast<std::size_t>(std::lround(shaped.onsetMs * 0.001 * rate));
        EXPECT_NEAR((a.left[later] / b.left[later] / settled - 1.0) / (shaped.onsetLevel - 1.0),
                    std::exp(-1.0), 1e-3);
    }
}

TEST(RenderImpulse, TopBandIsSilentAtLowRates) {
    const ReverbImpulse& impulse = rendered(0, 22050, 0.3);
    std::array<std::vector<double>, detail::kSplitBandCount> bands;
    detail::BandSplitter::forSampleRate(22050).split(impulse.left, bands);
    EXPECT_LT(energy(bands[8]), 1e-20);
    EXPECT_GT(energy(bands[7]), 0.0);
    const double expected = std::pow(10.0, kReverbVariants[0].params.outputDb / 10.0);
    EXPECT_NEAR(energy(impulse.left), expected, 1e-9 * expected);
}

TEST(RenderImpulse, ScaleZeroIsSilent) {
    for (int row : {0, 3}) {
        SCOPED_TRACE(row);
        const ReverbImpulse impulse = renderImpulse(kReverbVariants[row].params, 48000, 0.0);
        // One lossless sample after the pre-delay; the network's first output comes much later.
        const long pre = std::lround(kReverbVariants[row].params.preDelayMs * 0.001 * 48000);
        EXPECT_EQ(impulse.left.size(), static_cast<std::size_t>(pre + 1));
        EXPECT_EQ(energy(impulse.left), 0.0);
        EXPECT_EQ(energy(impulse.right), 0.0);
    }
    const ReverbImpulse negative = renderImpulse(kReverbVariants[1].params, 48000, -2.0);
    EXPECT_EQ(energy(negative.left), 0.0);
    const ReverbImpulse notANumber =
        renderImpulse(kReverbVariants[1].params, 48000, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(energy(notANumber.left), 0.0);
}

TEST(RenderImpulse, SameCallSameBits) {
    const ReverbImpulse a = renderImpulse(kReverbVariants[4].params, 44100, 0.7);
    const ReverbImpulse b = renderImpulse(kReverbVariants[4].params, 44100, 0.7);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(RenderImpulse, RejectsBadSampleRates) {
    for (double rate :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(renderImpulse(kReverbVariants[0].params, rate, 1.0), std::invalid_argument) << rate;
}

TEST(Shape, RejectsWhatItCannotShape) {
    const ReverbImpulse uneven{48000, std::vector<double>(10, 0.0), std::vector<double>(9, 0.0)};
    EXPECT_THROW(shape(uneven, kReverbVariants[0].params, 1.0), std::invalid_argument);
    const ReverbImpulse noRate{0.0, std::vector<double>(10, 1.0), std::vector<double>(10, 1.0)};
    EXPECT_THROW(shape(noRate, kReverbVariants[0].params, 1.0), std::invalid_argument);
}

TEST(Shape, EmptyLosslessGivesThePreDelayAlone) {
    const ReverbImpulse empty{48000, {}, {}};
    const ReverbImpulse out = shape(empty, kReverbVariants[3].params, 1.0);
    EXPECT_EQ(out.left, std::vector<double>(1037, 0.0));
    EXPECT_EQ(out.right, std::vector<double>(1037, 0.0));
}

}  // namespace
}  // namespace ombrithal::dsp
