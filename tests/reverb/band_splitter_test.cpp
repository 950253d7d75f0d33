/*
 * Tests the octave band splitter: which crossover edges forSampleRate turns on, that the split
 * bands add back to the input, that a tone lands in its own band, that bands above an inactive
 * edge stay silent, and that the stereo splitPair gives the same bits as splitting each channel.
 * It also checks the low- and high-pass sections against the fourth-order Butterworth formulas,
 * and that both() filters forward and backward for a zero-phase, squared response.
 */
#include "reverb/band_splitter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace ombrithal::dsp::detail {
namespace {

std::vector<double> whiteNoise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise;
    std::vector<double> x(n);
    for (double& v : x) v = noise(random);
    return x;
}

double energy(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return sum;
}

TEST(BandSplitter, EdgesAreActiveBelowFortyFivePercentOfTheRate) {
    struct Case {
        double rate;
        int activeEdges;
    };
    // An edge is active below 0.45 × rate. At 22050 Hz the limit is 9922.5 Hz, so edge 7 (about
    // 11314 Hz) drops out. At 300 Hz the limit of 135 keeps only edge 0 (about 88.7 Hz), and at
    // 100 Hz (45 Hz) none is left.
    for (const Case c : {Case{48000, 8}, Case{44100, 8}, Case{22050, 7}, Case{16000, 7}, Case{8000, 6},
                         Case{300, 1}, Case{100, 0}}) {
        const BandSplitter s = BandSplitter::forSampleRate(c.rate);
        for (int i = 0; i < kEdgeCount; ++i)
            EXPECT_EQ(s.active[i], i < c.activeEdges) << c.rate << " edge " << i;
        EXPECT_EQ(s.sampleRate, c.rate);
    }
    // Edges sit at the geometric mean of neighbouring octave centres, here 63 and 125 Hz.
    EXPECT_EQ(BandSplitter{}.crossoverHz[0], std::sqrt(63.0 * 125.0));
    EXPECT_NEAR(BandSplitter{}.crossoverHz[7], 8000.0 * std::sqrt(2.0), 1e-9);
}

// Low-pass and high-pass of the zero-phase split are power complementary, so the bands add up to the input
// (away from the ends, where the filters start from rest).
TEST(BandSplitter, BandsSumToTheInput) {
    for (double rate : {48000.0, 44100.0, 22050.0}) {
        SCOPED_TRACE(rate);
        const std::vector<double> x = whiteNoise(40000, 3);
        std::array<std::vector<double>, kSplitBandCount> bands;
        BandSplitter::forSampleRate(rate).split(x, bands);
        const std::size_t margin = 10000;  // the 88 Hz crossover rings for a few thousand samples
        double error = 0.0;
        for (std::size_t j = margin; j < x.size() - margin; ++j) {
            double sum = 0.0;
            for (const auto& band : bands) sum += band[j];
            error += (sum - x[j]) * (sum - x[j]);
        }
        // The summed bands must match the input to within a millionth of its energy over the same
        // range.
        EXPECT_LT(error, 1e-6 * energy(x, margin, x.size() - margin));
    }
}

TEST(BandSplitter, ToneLandsInItsOctave) {
    const double rate = 48000;
    const double centres[kSplitBandCount] = {63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const BandSplitter splitter = BandSplitter::forSampleRate(rate);
    for (int b = 0; b < kSplitBandCount; ++b) {
        std::vector<double> x(48000);
        for (std::size_t j = 0; j < x.size(); ++j)
            x[j] = std::sin(2 * std::numbers::pi * centres[b] * j / rate);
        std::array<std::vector<double>, kSplitBandCount> bands;
        splitter.split(x, bands);
        // Half an octave from each edge a tone keeps about 0.94 of its amplitude there: 0.78 of its energy.
        const double whole = energy(x, 12000, 36000);
        EXPECT_GT(energy(bands[b], 12000, 36000), 0.75 * whole) << centres[b] << " Hz";
    }
}

TEST(BandSplitter, TopBandIsSilentWhenItsEdgeIsInactive) {
    const std::vector<double> x = whiteNoise(5000, 4);
    std::array<std::vector<double>, kSplitBandCount> bands;
    // Edge 7 is inactive at 22050 Hz, so everything above edge 6 stays in band 7 and band 8 gets
    // nothing.
    BandSplitter::forSampleRate(22050).split(x, bands);
    EXPECT_EQ(bands[8], std::vector<double>(x.size(), 0.0));
    EXPECT_GT(energy(bands[7], 0, x.size()), 0.1 * energy(x, 0, x.size()));
    // Nothing active: everything stays in band 0.
    BandSplitter::forSampleRate(100).split(x, bands);
    // With no active edge, band 0 passes the input unchanged and all other bands are zero.
    EXPECT_EQ(bands[0], x);
    for (int b = 1; b < kSplitBandCount; ++b) EXPECT_EQ(bands[b], std::vector<double>(x.size(), 0.0));
}

// Records the order in which bands arrive and splits each interleaved buffer: left at even
// indices, right at odd ones.
struct CollectPair final : BandSplitter::PairSink {
    std::array<std::vector<double>, kSplitBandCount> left, right;
    std::vector<int> order;
    void band(int index, const double* interleaved, std::size_t frames) override {
        order.push_back(index);
        left[index].resize(frames);
        right[index].resize(frames);
        for (std::size_t j = 0; j < frames; ++j) {
            left[index][j] = interleaved[2 * j];
            right[index][j] = interleaved[2 * j + 1];
        }
    }
};

TEST(BandSplitter, PairSplitGivesTheSameBitsAsSplittingEachChannel) {
    for (double rate : {48000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        const BandSplitter splitter = BandSplitter::forSampleRate(rate);
        const std::vector<double> left = whiteNoise(20000, 5), right = whiteNoise(20000, 6);
        std::array<std::vector<double>, kSplitBandCount> l, r;
        splitter.split(left, l);
        splitter.split(right, r);
        CollectPair pair;
        splitter.splitPair(left, right, pair);
        // A band above an inactive edge is not handed to the sink at all: 9 bands at 48000 Hz, 8
        // at 22050 Hz.
        const int handed = rate == 48000.0 ? 9 : 8;
        ASSERT_EQ(pair.order.size(), static_cast<std::size_t>(handed));
        for (int b = 0; b < handed; ++b) {
            EXPECT_EQ(pair.order[b], b);
            EXPECT_EQ(pair.left[b], l[b]) << b;
            EXPECT_EQ(pair.right[b], r[b]) << b;
        }
    }
    CollectPair pair;
    // Channels of different lengths (5 and 4 samples) are rejected rather than split.
    EXPECT_THROW(BandSplitter::forSampleRate(48000).splitPair(whiteNoise(5, 1), whiteNoise(4, 2), pair),
                 std::invalid_argument);
}

TEST(BandSplitterBoth, IsZeroPhase) {
    const auto lp = BandSplitter::lowPass(1414.213562373095, 48000);
    const auto hp = BandSplitter::highPass(353.5533905932738, 48000);
    for (const auto& sections : {lp, hp}) {
        const std::size_t centre = 3000;
        std::vector<double> x(2 * centre + 1, 0.0);
        // A unit impulse in the middle: a zero-phase filter gives a response that is symmetric
        // about it.
        x[centre] = 1.0;
        BandSplitter::both(x, sections[0], sections[1]);
        // The centre must be clearly nonzero, so the symmetry is not that of an all-zero output.
        EXPECT_GT(std::abs(x[centre]), 0.01);
        for (std::size_t k = 1; k < 500; ++k) EXPECT_NEAR(x[centre + k], x[centre - k], 1e-12) << k;
    }
}

TEST(BandSplitterBoth, SquaresTheMagnitudeResponse) {
    // The cascade is a fourth-order Butterworth: -3 dB at its edge, so -6 dB after both directions; half an
    // octave inside the pass band, 1 / (1 + 1/16).
    const double rate = 48000, edge = 1000;
    const auto lp = BandSplitter::lowPass(edge, rate);
    struct Case {
        double freq, gain;
    };
    // Squared fourth-order Butterworth magnitude is 1 / (1 + (f/edge)^8). At f = edge / √2 that is
    // 1 / (1 + 1/16) ≈ 0.941, and at 4 × edge it is 1 / (1 + 65536), about 0.
    for (const Case c : {Case{edge, 0.5}, Case{100, 1.0}, Case{edge / std::sqrt(2.0), 1.0 / (1.0 + 1.0 / 16)},
                         Case{4 * edge, 0.0}}) {
        std::vector<double> x(96000);
        for (std::size_t j = 0; j < x.size(); ++j) x[j] = std::sin(2 * std::numbers::pi * c.freq * j / rate);
        std::vector<double> y = x;
        BandSplitter::both(y, lp[0], lp[1]);
        // The root of the energy ratio over the middle second is the amplitude gain.
        EXPECT_NEAR(std::sqrt(energy(y, 24000, 72000) / energy(x, 24000, 72000)), c.gain, 0.01) << c.freq;
    }
}

TEST(BandSplitterBoth, ShortSignals) {
    const auto lp = BandSplitter::lowPass(1000, 48000);
    std::vector<double> empty;
    BandSplitter::both(empty, lp[0], lp[1]);
    EXPECT_TRUE(empty.empty());
    std::vector<double> one{2.0};
    BandSplitter::both(one, lp[0], lp[1]);
    // From rest, a section's first output is b0 times its input, and the forward and backward
    // passes each run both sections.
    EXPECT_EQ(one[0], 2.0 * lp[0].b0 * lp[1].b0 * lp[0].b0 * lp[1].b0);
}

TEST(BandSplitterDesign, SectionsAreTheButterworthPair) {
    const double rate = 48000, f = 1000;
    const double w = 2 * std::numbers::pi * f / rate;
    for (int i = 0; i < 2; ++i) {
        // The two section Q values of a fourth-order Butterworth filter, one per biquad.
        const double q = i == 0 ? 0.5411961 : 1.3065630;
        const double alpha = std::sin(w) / (2 * q);
        const auto lp = BandSplitter::lowPass(f, rate)[i];
        const auto hp = BandSplitter::highPass(f, rate)[i];
        // The biquad low-pass numerator normalised by a0 = 1 + alpha.
        EXPECT_NEAR(lp.b0, (1 - std::cos(w)) / 2 / (1 + alpha), 1e-7);
        EXPECT_EQ(lp.b2, lp.b0);
        EXPECT_EQ(lp.b1, 2 * lp.b0);
        EXPECT_EQ(hp.b2, hp.b0);
        EXPECT_EQ(hp.b1, -2 * hp.b0);
        // Low- and high-pass at one edge share their poles, so the denominators match exactly.
        EXPECT_EQ(lp.a1, hp.a1);
        EXPECT_EQ(lp.a2, hp.a2);
        EXPECT_NEAR(lp.a2, (1 - alpha) / (1 + alpha), 1e-7);
    }
    // Designs stay below 0.49 of the rate: an edge above it is designed at 0.49 x rate.
    const auto high = BandSplitter::lowPass(30000, 48000);
    // 0.49 × 48000 = 23520 Hz; the 30000 Hz request must come out with identical coefficients.
    const auto limit = BandSplitter::lowPass(0.49 * 48000, 48000);
    EXPECT_EQ(high[0].b0, limit[0].b0);
    EXPECT_EQ(high[1].a1, limit[1].a1);
    EXPECT_NE(BandSplitter::lowPass(0.48 * 48000, 48000)[0].a1, limit[0].a1);  // below the limit: as asked
}

}  // namespace
}  // namespace ombrithal::dsp::detail
