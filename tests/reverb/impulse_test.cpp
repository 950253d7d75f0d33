#include "reverb/impulse.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

#include "reverb/band_splitter.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/lossless.hpp"
#include "reverb/tail_length.hpp"
#include "reverb/variant_table.hpp"
#include "support/process_probes.hpp"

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

// GCC 12 at -O3 does not know that a vector never ends before it begins, so it sees this loop run past any
// object.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waggressive-loop-optimizations"
#endif
double energy(const std::vector<double>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) sum += x[i] * x[i];
    return sum;
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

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
            SCOPED_TRACE(::testing::Message() << "row " << row << " scale " << scale);
            const ReverbImpulse& impulse = rendered(row, 48000, scale);
            const double expected = std::pow(10.0, kReverbVariants[row].params.outputDb / 10.0);
            EXPECT_NEAR(energy(impulse.left), expected, 1e-9 * expected);
            EXPECT_NEAR(energy(impulse.right), expected, 1e-9 * expected);
            EXPECT_NE(impulse.left, impulse.right);
        }
    }
}

// Decay time of a signal from its backward-integrated energy, from the time it takes to fall from -5 dB to
// lowDb (skipping the first 5 dB, where the onset shaping still acts).
double decaySeconds(const std::vector<double>& x, double sampleRate, double lowDb = -25.0) {
    std::vector<double> remaining(x.size() + 1, 0.0);
    for (std::size_t i = x.size(); i-- > 0;) remaining[i] = remaining[i + 1] + x[i] * x[i];
    const auto crossing = [&](double db) {
        const double level = remaining[0] * std::pow(10.0, db / 10.0);
        std::size_t i = 0;
        while (remaining[i] > level) ++i;
        return static_cast<double>(i);
    };
    return 60.0 / (-5.0 - lowDb) * (crossing(lowDb) - crossing(-5.0)) / sampleRate;
}

std::array<std::vector<double>, detail::kSplitBandCount> octaves(const std::vector<double>& x,
                                                                 double sampleRate) {
    std::array<std::vector<double>, detail::kSplitBandCount> bands;
    detail::BandSplitter::forSampleRate(sampleRate).split(x, bands);
    return bands;
}

// Decay time of the 1 kHz octave of a finished impulse.
double octaveDecaySeconds(const ReverbImpulse& impulse, const std::vector<double>& channel) {
    return decaySeconds(octaves(channel, impulse.sampleRate)[kNominalBand], impulse.sampleRate);
}

TEST(RenderImpulse, OctaveDecaysAsScaled) {
    struct Case {
        int row;
        double scale;
    };
    // Rows whose onset shaping is short against their decay; a long onset would bend the early decay curve.
    for (const Case c :
         {Case{1, 1.0}, Case{3, 1.0}, Case{7, 1.0}, Case{8, 1.0}, Case{8, 0.5}, Case{0, 2.0}, Case{9, 3.0}}) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " scale " << c.scale);
        const ReverbImpulse& impulse = rendered(c.row, 48000, c.scale);
        const double expected = c.scale * kReverbVariants[c.row].params.decay[kNominalBand];
        EXPECT_NEAR(octaveDecaySeconds(impulse, impulse.left), expected, 0.1 * expected);
        EXPECT_NEAR(octaveDecaySeconds(impulse, impulse.right), expected, 0.1 * expected);
    }
}

// A recipe in which only the given bands sound; the others are 300 dB down. No onset shaping, no pre-delay.
ReverbVariant onlyBands(std::initializer_list<int> bands, double otherDecay) {
    ReverbVariant v = kReverbVariants[1].params;
    v.preDelayMs = 0.0;
    v.onsetLevel = 1.0;
    v.decay.fill(otherDecay);
    v.levelDb.fill(-300.0);
    for (int b : bands) v.levelDb[b] = 0.0;
    return v;
}

// Each band takes its own decay and level: with one band sounding, the whole impulse decays at that band's
// rate and its energy lies in that octave.
TEST(RenderImpulse, EachBandTakesItsOwnDecay) {
    const double rate = 32000;  // every edge active
    for (int b = 0; b < kBandCount; ++b) {
        SCOPED_TRACE(b);
        ReverbVariant v = onlyBands({b}, 0.3);
        v.decay[b] = 2.0;
        const ReverbImpulse impulse = renderImpulse(v, rate, 0.5);
        EXPECT_NEAR(decaySeconds(impulse.left, rate, -45.0), 1.0, 0.1);
        EXPECT_NEAR(decaySeconds(impulse.right, rate, -45.0), 1.0, 0.1);
        const auto bands = octaves(impulse.left, rate);
        EXPECT_GT(energy(bands[b]), 0.5 * energy(impulse.left));
    }
}

// A band's level sets its share of the energy whatever its decay time: the start gain makes up for the time a
// band takes to die away. Steady tones at the centres of bands 2 and 6 stand in for the network's noise.
TEST(Shape, BandEnergyFollowsTheLevelWhateverTheDecay) {
    const double rate = 32000;
    ReverbImpulse tones{rate, std::vector<double>(96000), {}};
    for (std::size_t j = 0; j < tones.left.size(); ++j) {
        const double t = static_cast<double>(j) / rate;
        tones.left[j] = std::sin(2 * std::numbers::pi * 250 * t) + std::sin(2 * std::numbers::pi * 4000 * t);
    }
    tones.right = tones.left;
    const auto shareOfBand6 = [&](double levelDb, double decay) {
        ReverbVariant v = onlyBands({2, 6}, 1.0);
        v.levelDb[6] = levelDb;
        v.decay[6] = decay;
        const auto bands = octaves(shape(tones, v, 1.0).left, rate);
        return energy(bands[6]) / energy(bands[2]);
    };
    struct Case {
        double levelDb, decay, ratio;  // ratio of band 6's share to that at 0 dB and 1 s
    };
    for (const Case c : {Case{0.0, 0.25, 1.0}, Case{0.0, 2.0, 1.0}, Case{6.0, 1.0, std::pow(10.0, 0.6)},
                         Case{-10.0, 0.5, 0.1}}) {
        EXPECT_NEAR(shareOfBand6(c.levelDb, c.decay) / shareOfBand6(0.0, 1.0), c.ratio, 0.03 * c.ratio)
            << c.levelDb << " dB, " << c.decay << " s";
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

// The fade is a raised cosine over the last second, applied on top of the plain shaped impulse, and only to a
// capped impulse. A low rate keeps the 21 s impulse cheap.
TEST(RenderImpulse, OnlyACappedImpulseIsFadedOverItsLastSecond) {
    struct Case {
        int row;
        double scale;
        bool capped;
    };
    const double rate = 4000;
    // Row 0 at scale 4 lasts 11.9 s: long, but within the margin.
    for (const Case c :
         {Case{2, largestDecayScale(kReverbVariants[2]), true}, Case{0, 4.0, false}, Case{9, 1.0, false}}) {
        SCOPED_TRACE(c.row);
        const ReverbVariant& v = kReverbVariants[c.row].params;
        const double scale = c.scale;
        const ImpulseLength length = impulseLength(v, rate, scale);
        ASSERT_EQ(length.capped, c.capped);
        const ReverbImpulse plain =
            shape(renderLossless(v, rate, length.total - static_cast<int>(length.preDelay)), v, scale);
        const ReverbImpulse impulse = renderImpulse(v, rate, scale);
        ASSERT_EQ(impulse.left.size(), plain.left.size());
        const std::size_t n = plain.left.size();
        const std::size_t m = c.capped ? 4000 : 0;
        for (std::size_t i = 0; i < n - m; ++i) {
            ASSERT_EQ(impulse.left[i], plain.left[i]) << i;
            ASSERT_EQ(impulse.right[i], plain.right[i]) << i;
        }
        for (std::size_t k = 1; k <= m; ++k) {
            const double gain = 0.5 - 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / 4001.0);
            ASSERT_NEAR(impulse.left[n - k], plain.left[n - k] * gain, 1e-15 * std::abs(plain.left[n - k]))
                << k;
            ASSERT_NEAR(impulse.right[n - k], plain.right[n - k] * gain, 1e-15 * std::abs(plain.right[n - k]))
                << k;
        }
    }
}

TEST(RenderImpulse, OnsetScalesTheStartByItsLevel) {
    struct Case {
        int row;
        double onsetLevel;  // as rendered; a negative level acts as 0
        double expected;
    };
    // Rows 0 and 9 lift the start to three times its level, row 3 softens it to 5 %, row 8 to 35 %.
    const Case cases[] = {{0, 3.0, 3.0}, {3, 0.05, 0.05}, {8, 0.35, 0.35}, {9, 3.0, 3.0}, {8, -0.5, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " onset " << c.onsetLevel);
        ReverbVariant shaped = kReverbVariants[c.row].params;
        shaped.onsetLevel = c.onsetLevel;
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
        // Each channel is normalised, so compare each sample's ratio with the settled one at the end.
        const auto relative = [&](const std::vector<double>& x, const std::vector<double>& y, std::size_t j) {
            return x[j] / y[j] / (x[late] / y[late]);
        };
        // Everything up to and including the first sound is scaled by the onset level.
        EXPECT_NEAR(relative(a.left, b.left, first), c.expected, 1e-12 * std::max(1.0, c.expected));
        EXPECT_NEAR(relative(a.right, b.right, first - 20), c.expected, 1e-12 * std::max(1.0, c.expected));
        // From the sample after it the shaping relaxes towards 1: by a factor e per onset time constant.
        for (std::size_t after :
             {std::size_t{1}, static_cast<std::size_t>(std::lround(shaped.onsetMs * 48))}) {
            const double relaxed = std::exp(-static_cast<double>(after) / (shaped.onsetMs * 0.001 * rate));
            EXPECT_NEAR((relative(a.left, b.left, first + after) - 1.0) / (c.expected - 1.0), relaxed, 1e-9)
                << after;
        }
    }
    // An onset time of 0 turns the shaping off, whatever the level.
    ReverbVariant off = kReverbVariants[8].params;
    off.onsetMs = 0.0;
    off.onsetLevel = 3.0;
    ReverbVariant plain = off;
    plain.onsetLevel = 1.0;
    const ReverbImpulse lossless = renderLossless(off, 48000, 20000);
    EXPECT_EQ(shape(lossless, off, 1.0).left, shape(lossless, plain, 1.0).left);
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

// A render asked to stop gives up where it stands, throwing Abandoned: it looks at the request often inside
// its long loops (at least once per stretch of each sweep: the network's and both of every band edge's) and
// never again once told. Looking changes no bit of what it renders.
TEST(RenderImpulse, GivesUpWhereItIsAskedToStop) {
    const int row = 2;  // the longest variant
    const ReverbVariant& recipe = kReverbVariants[row].params;
    int looks = 0;
    const ReverbImpulse whole =
        renderImpulse(recipe, 48000, 1.0, StopRequest([&] { return ++looks, false; }));
    EXPECT_EQ(rendered(row, 48000, 1.0).left, whole.left);
    EXPECT_EQ(rendered(row, 48000, 1.0).right, whole.right);
    const int stretches = static_cast<int>(whole.left.size() / kStopCheckSamples);
    ASSERT_GE(stretches, 2);
    EXPECT_GE(looks, (1 + 2 * 8) * stretches);
    for (const int stopAt : {1, looks / 2, looks}) {
        int asked = 0;
        EXPECT_THROW(renderImpulse(recipe, 48000, 1.0, StopRequest([&] { return ++asked == stopAt; })),
                     Abandoned)
            << stopAt;
        EXPECT_EQ(stopAt, asked);
    }
}

// Fresh memory comes into use a stretch at a time, with a look at the stop request before each: first
// touching a long impulse's buffers takes a good part of a second on some machines, and a close must not wait
// for it. Between two looks (and before the first, and after the last) the render brings only a small part of
// one channel's pages into use.
TEST(RenderImpulse, LooksAtTheStopBetweenStretchesOfFreshMemory) {
    if (!ombrithal::testing::countFirstTouches()) GTEST_SKIP() << "a sanitizer's allocator touches in bulk";
    std::uint64_t last = ombrithal::testing::pagesFirstTouched();
    std::uint64_t most = 0;
    const auto stretchEnds = [&] {
        const std::uint64_t now = ombrithal::testing::pagesFirstTouched();
        most = std::max(most, now - last);
        last = now;
    };
    const ReverbImpulse impulse = renderImpulse(kReverbVariants[2].params, 48000, 4.0,
                                                StopRequest([&] { return stretchEnds(), false; }));
    stretchEnds();
    const auto channelPages = impulse.left.size() * sizeof(double) / static_cast<std::size_t>(getpagesize());
    EXPECT_LE(most, channelPages / 4);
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
