/*
 * Checks the lossless renderer and its helpers against hand-built expectations: the delay-line
 * length table, the seed-derived signs, the Hadamard mix, and rendered output sample by sample.
 * Expected outputs are assembled the same way each time: a line's contribution is its input gain
 * times its output sign on the left, with the sign flipped for odd lines on the right. Windows are
 * kept short of the next round trip (2 or 3 times the shortest line) so only the arrivals listed
 * by hand can appear. Other tests pin clamping of out-of-range settings, steady energy, bitwise
 * repeatability and degenerate arguments.
 */
#include "reverb/lossless.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {
namespace {

// Starts from row 0 and changes only the two delay bounds, so each length table below depends only
// on those bounds and the rate.
ReverbVariant recipe(double shortestMs, double longestMs) {
    ReverbVariant v = kReverbVariants[0].params;
    v.shortestDelayMs = shortestMs;
    v.longestDelayMs = longestMs;
    return v;
}

TEST(DelayLines, LengthTable) {
    struct Case {
        double shortestMs, longestMs, sampleRate;
        std::array<int, kLineCount> expected;
    };
    // In each row the first length is just above the shortest bound and the last just above the
    // longest: at 48000 Hz, 10 ms is 480 samples and gives 487, and 40 ms is 1920 and gives 1931;
    // at 44100 Hz the same bounds, 441 and 1764, give 443 and 1777.
    const Case cases[] = {
        {10,
         40,
         48000,
         {487, 541, 577, 641, 701, 769, 839, 919, 1009, 1103, 1213, 1327, 1459, 1597, 1753, 1931}},
        {10,
         40,
         44100,
         {443, 487, 541, 587, 641, 701, 769, 853, 929, 1013, 1117, 1223, 1361, 1471, 1609, 1777}},
        {50,
         160,
         48000,
         {2411, 2609, 2803, 3037, 3299, 3539, 3823, 4133, 4463, 4831, 5227, 5639, 6089, 6577, 7109, 7681}},
        {5, 20, 48000, {241, 263, 293, 317, 347, 383, 419, 461, 503, 557, 607, 673, 733, 809, 877, 967}},
        // So low a rate that the shortest delay is under 2 samples: 2, 3, then primes.
        {10, 40, 100, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::delayLineLengths(recipe(c.shortestMs, c.longestMs), c.sampleRate), c.expected)
            << c.shortestMs << "/" << c.longestMs << " ms at " << c.sampleRate;
    }
}

TEST(NetworkSigns, SeedTwo) {
    const auto signs = detail::networkSigns(2);
    // The input gains are ±0.25, so their squares sum to 16 × 0.0625 = 1; the output signs are ±1.
    const std::array<double, kLineCount> gains{-1, -1, -1, 1, -1, -1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1};
    const std::array<double, kLineCount> outputs{1, -1, 1, -1, -1, 1, 1, -1, 1, 1, -1, 1, -1, 1, -1, 1};
    for (int k = 0; k < kLineCount; ++k) {
        EXPECT_EQ(signs.inputGains[k], 0.25 * gains[k]) << k;
        EXPECT_EQ(signs.outputSigns[k], outputs[k]) << k;
    }
}

// Recipe without diffusers, so each line's first output arrives as a clean click.
ReverbVariant plainRecipe() { return kReverbVariants[1].params; }

// Reads [from, from + count) with no bounds check, so callers keep the window inside x; a count of
// 0 divides by zero.
double rms(const std::vector<double>& x, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

TEST(RenderLossless, EachLineArrivesAfterItsOwnLength) {
    const ReverbVariant v = plainRecipe();
    const auto lengths = detail::delayLineLengths(v, 48000);
    const auto signs = detail::networkSigns(v.seed);
    // Before anything has gone round twice (2 x L0), the output is exactly the sixteen first arrivals.
    const int quiet = 2 * lengths[0];
    const ReverbImpulse out = renderLossless(v, 48000, quiet);
    ASSERT_EQ(out.sampleRate, 48000);
    ASSERT_EQ(out.left.size(), static_cast<std::size_t>(quiet));
    ASSERT_EQ(out.right.size(), out.left.size());
    std::vector<double> expectLeft(quiet, 0.0), expectRight(quiet, 0.0);
    for (int k = 0; k < kLineCount; ++k) {
        // Lines longer than the window never arrive inside it.
        if (lengths[k] >= quiet) continue;
        expectLeft[lengths[k]] = signs.outputSigns[k] * signs.inputGains[k];
        expectRight[lengths[k]] = (k % 2 == 0 ? 1 : -1) * signs.outputSigns[k] * signs.inputGains[k];
    }
    EXPECT_EQ(out.left, expectLeft);
    EXPECT_EQ(out.right, expectRight);
    // A first arrival is one input gain times one output sign, so its size is exactly 0.25.
    EXPECT_EQ(std::abs(out.left[lengths[0]]), 0.25);
}

// Hadamard entry from line k to line j when mixing in groups of g; zero across groups.
double hadamard(int j, int k, int g) {
    // Lines in different groups never mix; within a group the sign is the parity of the bits j and
    // k share below g (g a power of two), e.g. j = 3, k = 1, g = 4 gives 3 & 1 & 3 = 1, one bit,
    // so -1/2.
    if (j / g != k / g) return 0.0;
    return (std::popcount(static_cast<unsigned>(j & k & (g - 1))) % 2 == 0 ? 1.0 : -1.0) / std::sqrt(g);
}

// Until something has gone round three times (3 x L0), the output is the sixteen first arrivals at L_k plus
// the mixed second arrivals at L_k + L_j: line k's click, mixed into line j, comes out of line j.
TEST(RenderLossless, SecondArrivalsFollowTheHadamardMix) {
    for (int group : {16, 4, 2}) {
        SCOPED_TRACE(group);
        ReverbVariant v = plainRecipe();
        v.mixSize = group;
        const auto lengths = detail::delayLineLengths(v, 48000);
        const auto signs = detail::networkSigns(v.seed);
        // Third arrivals come at no less than 3 × L0, so only first and second arrivals fall
        // inside this window.
        const int window = 3 * lengths[0];
        std::vector<double> left(window, 0.0), right(window, 0.0);
        const auto arrive = [&](int j, int at, double value) {
            // Arrivals past the window are dropped, matching the shorter render.
            if (at >= window) return;
            left[at] += signs.outputSigns[j] * value;
            right[at] += (j % 2 == 0 ? 1 : -1) * signs.outputSigns[j] * value;
        };
        for (int k = 0; k < kLineCount; ++k) {
            arrive(k, lengths[k], signs.inputGains[k]);
            for (int j = 0; j < kLineCount; ++j)
                arrive(j, lengths[k] + lengths[j], hadamard(j, k, group) * signs.inputGains[k]);
        }
        const ReverbImpulse out = renderLossless(v, 48000, window);
        for (int n = 0; n < window; ++n) {
            ASSERT_NEAR(out.left[n], left[n], 1e-15) << n;
            ASSERT_NEAR(out.right[n], right[n], 1e-15) << n;
        }
    }
}

// Impulse response of a Schroeder all-pass (delay d, coefficient c): -c, then (1 - c^2) c^(m-1) at m x d.
std::vector<double> allPassResponse(int d, double c, int length) {
    std::vector<double> h(length, 0.0);
    // Example: c = 0.5, d = 2 gives -0.5, 0, 0.75, 0, 0.375, ...
    h[0] = -c;
    for (int m = 1; m * d < length; ++m) h[m * d] = (1.0 - c * c) * std::pow(c, m - 1);
    return h;
}

// Truncates the result to a's length and skips zero taps of b, so the sparse all-pass responses
// convolve cheaply.
std::vector<double> convolve(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b[i] == 0.0) continue;
        for (std::size_t n = i; n < a.size(); ++n) out[n] += a[n - i] * b[i];
    }
    return out;
}

// Without mixing, each line recirculates on its own: line k repeats the diffused input every L_k samples. The
// diffused input is the cascade of all-passes with delays of 1.31, 2.17, 3.43, 5.53, 8.93 and 14.41 ms.
TEST(RenderLossless, DiffusersAreChainedSchroederAllPasses) {
    struct Case {
        double rate;
        int count;
        double diffusion;
        double used;  // the coefficient the diffusers run with
        std::array<int, kMaxDiffusers> delays;
    };
    const Case cases[] = {
        {48000, 1, 0.5, 0.5, {63, 104, 165, 265, 429, 692}},
        {48000, 6, 0.7, 0.7, {63, 104, 165, 265, 429, 692}},
        {50000, 6, 1.2, 0.95, {66, 109, 172, 277, 447, 721}},  // 108.5 samples round up to 109
        {200, 6, 0.3, 0.3, {1, 1, 1, 1, 2, 3}},                // never shorter than one sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.count << " diffusers");
        ReverbVariant v = plainRecipe();
        // With a mix size of 1 no line feeds another, which makes the closed-form expectation
        // below possible.
        v.mixSize = 1;
        v.diffuserCount = c.count;
        v.diffusion = c.diffusion;
        const auto lengths = detail::delayLineLengths(v, c.rate);
        const auto signs = detail::networkSigns(v.seed);
        // Long enough for eight trips round the shortest line and four times the longest diffuser
        // delay in use.
        const int window = std::max(8 * lengths[0], 4 * c.delays[c.count - 1]);
        std::vector<double> diffused(window, 0.0);
        diffused[0] = 1.0;
        for (int i = 0; i < c.count; ++i)
            diffused = convolve(diffused, allPassResponse(c.delays[i], c.used, window));

        const ReverbImpulse out = renderLossless(v, c.rate, window);
        for (int n = 0; n < window; ++n) {
            double left = 0.0, right = 0.0;
            for (int k = 0; k < kLineCount; ++k) {
                double line = 0.0;
                // A lossless line with no mixing adds the diffused input again at every multiple
                // of its length before n.
                for (int t = n - lengths[k]; t >= 0; t -= lengths[k]) line += diffused[t];
                left += signs.outputSigns[k] * signs.inputGains[k] * line;
                right += (k % 2 == 0 ? 1 : -1) * signs.outputSigns[k] * signs.inputGains[k] * line;
            }
            ASSERT_NEAR(out.left[n], left, 1e-12) << n;
            ASSERT_NEAR(out.right[n], right, 1e-12) << n;
        }
    }
}

TEST(RenderLossless, OutOfRangeSettingsBehaveAsTheirLimits) {
    struct Case {
        const char* what;
        void (*edit)(ReverbVariant&);
        void (*same)(ReverbVariant&);
    };
    // Each case pairs an out-of-range edit with the in-range value it must render identically to;
    // a mix of 6 acts as 4 because the group size is the largest power of two not above it.
    const Case cases[] = {
        {"mix 6 as 4", [](ReverbVariant& v) { v.mixSize = 6; }, [](ReverbVariant& v) { v.mixSize = 4; }},
        {"mix 17 as 16", [](ReverbVariant& v) { v.mixSize = 17; }, [](ReverbVariant& v) { v.mixSize = 16; }},
        {"mix 0 as 1", [](ReverbVariant& v) { v.mixSize = 0; }, [](ReverbVariant& v) { v.mixSize = 1; }},
        {"7 diffusers as 6", [](ReverbVariant& v) { v.diffuserCount = 7; },
         [](ReverbVariant& v) { v.diffuserCount = 6; }},
        {"-1 diffusers as 0", [](ReverbVariant& v) { v.diffuserCount = -1; },
         [](ReverbVariant& v) { v.diffuserCount = 0; }},
        {"diffusion 1.2 as 0.95", [](ReverbVariant& v) { v.diffusion = 1.2; },
         [](ReverbVariant& v) { v.diffusion = 0.95; }},
        {"diffusion -0.5 as 0", [](ReverbVariant& v) { v.diffusion = -0.5; },
         [](ReverbVariant& v) { v.diffusion = 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReverbVariant a = kReverbVariants[0].params;
        ReverbVariant b = a;
        c.edit(a);
        c.same(b);
        const ReverbImpulse x = renderLossless(a, 48000, 6000);
        const ReverbImpulse y = renderLossless(b, 48000, 6000);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.right, y.right);
    }
    // And a setting inside the range does change the sound.
    ReverbVariant a = kReverbVariants[0].params;
    ReverbVariant b = a;
    b.mixSize = 8;
    EXPECT_NE(renderLossless(a, 48000, 6000).left, renderLossless(b, 48000, 6000).left);
}

TEST(RenderLossless, DoesNotDecay) {
    for (int row : {0, 2, 5, 8}) {
        SCOPED_TRACE(row);
        const ReverbVariant& v = kReverbVariants[row].params;
        const int window = 4800;
        const int length = 20 * window;
        const ReverbImpulse out = renderLossless(v, 48000, length);
        // Measurement starts after twice the last, longest line, once every line has sounded at
        // least once.
        const std::size_t settled = 2 * static_cast<std::size_t>(detail::delayLineLengths(v, 48000)[15]);
        const double first = rms(out.left, settled, window);
        ASSERT_GT(first, 0.0);
        for (std::size_t from = settled; from + window <= out.left.size(); from += window) {
            // Across 20 windows of 4800 samples, each RMS stays within 30 % of the first, in both
            // channels.
            EXPECT_NEAR(rms(out.left, from, window) / first, 1.0, 0.3) << from;
            EXPECT_NEAR(rms(out.right, from, window) / first, 1.0, 0.3) << from;
        }
    }
}

TEST(RenderLossless, SameCallSameBits) {
    // Two calls with the same arguments give identical bits, for every variant row.
    for (const VariantRow& row : kReverbVariants) {
        const ReverbImpulse a = renderLossless(row.params, 44100, 30000);
        const ReverbImpulse b = renderLossless(row.params, 44100, 30000);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(RenderLossless, DegenerateArguments) {
    const ReverbVariant& v = kReverbVariants[0].params;
    EXPECT_TRUE(renderLossless(v, 48000, 0).left.empty());
    EXPECT_TRUE(renderLossless(v, 48000, -5).right.empty());
    // One sample is a single zero: no line is shorter than 2 samples, so nothing has arrived yet.
    EXPECT_EQ(renderLossless(v, 48000, 1).left, std::vector<double>{0.0});
    // At 100 Hz the lines are only 2, 3, 5, ... samples long, and the render still fills the full
    // length asked for.
    EXPECT_EQ(renderLossless(v, 100, 500).left.size(), 500u);  // lines of 2, 3, 5, ... samples
    for (double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(renderLossless(v, rate, 100), std::invalid_argument) << rate;
    }
}

TEST(Mix, IsAnOrthonormalInvolutionWithinItsGroups) {
    // A fixed seed keeps the random test vectors the same from run to run.
    std::mt19937 random(7);
    std::normal_distribution<double> noise;
    for (int group : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(group);
        std::array<double, kLineCount> values{};
        for (double& v : values) v = noise(random);
        std::array<double, kLineCount> mixed = values;
        detail::mix(mixed, group);
        double before = 0.0, after = 0.0;
        for (int k = 0; k < kLineCount; ++k) {
            before += values[k] * values[k];
            after += mixed[k] * mixed[k];
        }
        // Orthonormal: the sum of squares is kept to within a relative 1e-12.
        EXPECT_NEAR(after, before, 1e-12 * before);
        detail::mix(mixed, group);  // a normalised Hadamard matrix is its own inverse
        for (int k = 0; k < kLineCount; ++k) EXPECT_NEAR(mixed[k], values[k], 1e-12);

        // A single line spreads over exactly its own group, equally.
        for (int line : {0, 5, 15}) {
            std::array<double, kLineCount> unit{};
            unit[line] = 1.0;
            detail::mix(unit, group);
            const int first = line / group * group;
            for (int k = 0; k < kLineCount; ++k) {
                const bool inGroup = k >= first && k < first + group;
                EXPECT_NEAR(std::abs(unit[k]), inGroup ? 1.0 / std::sqrt(group) : 0.0, 1e-15)
                    << line << " " << k;
            }
        }
    }
}

TEST(Mix, GroupSizeIsTheLargestPowerOfTwoInRange) {
    // Sizes are clamped to 1 to 16 and rounded down to a power of two: 15 gives 8, and 0 or below
    // gives 1.
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1},  {1, 1},   {2, 2},   {3, 2},    {6, 4},
                                         {8, 8},  {15, 8}, {16, 16}, {17, 16}, {1000, 16}};
    for (auto [size, group] : cases) EXPECT_EQ(detail::mixGroupSize(size), group) << size;
}

}  // namespace
}  // namespace ombrithal::dsp
