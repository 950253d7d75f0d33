/*
 * Tests the Width stereo stage by feeding seeded noise through `process` in blocks and checking
 * the output two ways: against a mid/side picture of the input, and against referenceDecorrelated,
 * an independent chain of four all-passes and a high-pass. Between runs the tests read the stage's
 * public state: sampleRate, delays, sideGain, decorrelation and decorrelatorOn. The tests expect
 * `prepare` to settle the stage at whatever `amount` holds at that moment, so output is exact from
 * the first block. They expect a change to `amount` after `prepare` to glide to its target and
 * then snap onto it exactly.
 */
#include "reverb/width.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using corvandell::dsp::Width;

// Two channels of equal length, filled and compared sample by sample.
struct Pair {
    std::vector<double> left, right;
};

// Left and right draw alternately from one uniform generator in [-1, 1), so a seed always gives
// the same pair and the two channels are uncorrelated.
Pair stereoNoise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Pair p{std::vector<double>(n), std::vector<double>(n)};
    for (int i = 0; i < n; ++i) {
        p.left[i] = d(rng);
        p.right[i] = d(rng);
    }
    return p;
}

// The right channel copies the left, so the side (L - R) / 2 is zero and only the decorrelator can
// make the channels differ.
Pair monoNoise(int n, unsigned seed) {
    Pair p = stereoNoise(n, seed);
    p.right = p.left;
    return p;
}

// Feeds the pair through in blocks of `block` samples, the last one shorter: 4800 samples in
// blocks of 256 are 18 full blocks and one of 192.
Pair run(Width& width, const Pair& in, int block) {
    // Processing is out of place, from `in` into `out`; starting `out` as a copy only gives it the
    // right sizes.
    Pair out{in.left, in.right};
    const int n = static_cast<int>(in.left.size());
    for (int at = 0; at < n; at += block) {
        const int k = std::min(block, n - at);
        const double* inputs[2] = {in.left.data() + at, in.right.data() + at};
        double* outputs[2] = {out.left.data() + at, out.right.data() + at};
        width.process<double>(inputs, outputs, k);
    }
    return out;
}

// Written apart from the stage: the four Schroeder all-passes as plain delay lines, then the 120 Hz
// Butterworth high-pass.
std::vector<double> referenceDecorrelated(const std::vector<double>& mid, double sr, const int (&delays)[4]) {
    // The all-passes run in float and only the high-pass runs in double, which is why the
    // comparisons allow 1e-6.
    std::vector<float> signal(mid.begin(), mid.end());
    for (int d : delays) {
        std::vector<float> w(signal.size());
        std::vector<float> y(signal.size());
        for (size_t n = 0; n < signal.size(); ++n) {
            // Until d samples have gone by, the delay line reads zero, so every all-pass starts
            // from rest.
            const float delayed = n >= static_cast<size_t>(d) ? w[n - d] : 0.0f;
            // All-pass with gain 0.5: for a unit impulse and d = 23, y[0] = -0.5 and y[23] = 1 -
            // 0.5 * 0.5 = 0.75.
            w[n] = signal[n] + 0.5f * delayed;
            y[n] = delayed - 0.5f * w[n];
        }
        signal = y;
    }
    // Cookbook biquad high-pass with Q = sqrt(0.5), which is the Butterworth case; every
    // coefficient is divided by a0 so that a0 becomes 1.
    const double w0 = 2.0 * std::numbers::pi * 120.0 / sr;
    const double alpha = std::sin(w0) / (2.0 * std::sqrt(0.5));
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + std::cos(w0)) / 2.0 / a0, b1 = -(1.0 + std::cos(w0)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> out(signal.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // direct form I
    for (size_t n = 0; n < signal.size(); ++n) {
        const double x = signal[n];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        out[n] = y;
    }
    return out;
}

// A stage never given an amount has to pass the signal through untouched.
TEST(Width, AmountZeroPassesTheSignalBitForBitInPlace) {
    Width width;
    width.prepare(48000.0);
    const Pair in = stereoNoise(3000, 1);
    Pair buffer = in;
    // Inputs and outputs point at the same memory, so the stage must work in place: 3000 samples
    // in 30 blocks of 100.
    double* io[2] = {buffer.left.data(), buffer.right.data()};
    for (int at = 0; at < 3000; at += 100) {
        const double* inputs[2] = {io[0] + at, io[1] + at};
        double* outputs[2] = {io[0] + at, io[1] + at};
        width.process<double>(inputs, outputs, 100);
    }
    // memcmp rather than a tolerance, because even the rounding of a mid/side round trip would
    // fail it.
    EXPECT_EQ(0, std::memcmp(in.left.data(), buffer.left.data(), 3000 * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(in.right.data(), buffer.right.data(), 3000 * sizeof(double)));
}

// Once a glide back to 0 has settled the stage is transparent again, bit for bit (a float glide that stalls
// short of its target would leave a trace of side gain for ever).
TEST(Width, ReturningToZeroSettlesToExactPassThrough) {
    for (double sr : {44100.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(sr);
        Width width;
        // Setting 0.8 before prepare starts the stage settled at 0.8; setting 0 afterwards forces
        // a glide down.
        width.amount = 0.8f;
        width.prepare(sr);
        width.amount = 0.0f;
        run(width, stereoNoise(static_cast<int>(sr), 2), 512);  // 20 time constants
        // Exact equality: the glide has to land on its target, not merely come close.
        EXPECT_EQ(1.0f, width.sideGain);
        EXPECT_EQ(0.0f, width.decorrelation);
        const Pair in = stereoNoise(1000, 3);
        const Pair out = run(width, in, 100);
        EXPECT_EQ(0, std::memcmp(in.left.data(), out.left.data(), 1000 * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(in.right.data(), out.right.data(), 1000 * sizeof(double)));
    }
}

// Settled amounts after prepare, each against what the mid/side picture says the pair must become.
TEST(Width, SettledAmountsShapeTheSidePicture) {
    struct Case {
        const char* name;
        float amount;
        bool mono;
    };
    const Case cases[] = {
        {"mono at -1", -1.0f, false},
        {"narrower at -0.5", -0.5f, false},
        {"wider at +1 on a mono input", 1.0f, true},
        {"wider at +0.6 on a stereo input", 0.6f, false},
    };
    const double sr = 48000.0;
    const int n = 4800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Width width;
        width.amount = c.amount;
        width.prepare(sr);
        const Pair in = c.mono ? monoNoise(n, 7) : stereoNoise(n, 7);
        const Pair out = run(width, in, 256);
        std::vector<double> mid(n);
        for (int i = 0; i < n; ++i) mid[i] = (in.left[i] + in.right[i]) * 0.5;
        // The 48 kHz delays, the same as the first row of DelaysFollowTheSampleRateWithinTheRings.
        const int delays[4] = {23, 53, 89, 131};
        const auto decorrelated = referenceDecorrelated(mid, sr, delays);
        // Only widening mixes in the decorrelated mid, at 0.375 per unit of amount: 0.6 gives
        // 0.225, and a negative amount gives 0.
        const double level = c.amount > 0.0f ? 0.375 * c.amount : 0.0;
        double largestAdded = 0.0;
        for (int i = 0; i < n; ++i) {
            // Left must become L + amount * S + level * dec, with S = (L - R) / 2, and right the
            // mirror of it. At -1 both channels become the mid; at -0.5 the side is halved; on a
            // mono input S is 0, so only the decorrelated part separates the channels.
            const double side = (in.left[i] - in.right[i]) * 0.5 * c.amount + level * decorrelated[i];
            ASSERT_NEAR(mid[i] + (in.left[i] - in.right[i]) * 0.5 + side, out.left[i], 1e-6) << i;
            ASSERT_NEAR(mid[i] - (in.left[i] - in.right[i]) * 0.5 - side, out.right[i], 1e-6) << i;
            largestAdded = std::max(largestAdded, std::fabs(level * decorrelated[i]));
        }
        if (level > 0.0) {
            EXPECT_GT(largestAdded, 0.05);  // the decorrelator really contributes
        }
    }
}

TEST(Width, DelaysFollowTheSampleRateWithinTheRings) {
    struct Case {
        double sampleRate;
        int delays[4];
        double usedRate;
    };
    // Delays are 23, 53, 89 and 131 scaled by rate / 48000, rounded, and held between 1 and 1023.
    // At 44100, 131 * 0.91875 = 120.4 gives 120. At 384000, 131 * 8 = 1048 is held at 1023. At
    // 1000, 23 / 48 = 0.48 is raised to 1. Rates of zero or below fall back to 48000.
    const Case cases[] = {
        {48000.0, {23, 53, 89, 131}, 48000.0},   {44100.0, {21, 49, 82, 120}, 44100.0},
        {96000.0, {46, 106, 178, 262}, 96000.0}, {384000.0, {184, 424, 712, 1023}, 384000.0},
        {1000.0, {1, 1, 2, 3}, 1000.0},          {0.0, {23, 53, 89, 131}, 48000.0},
        {-1.0, {23, 53, 89, 131}, 48000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        Width width;
        width.prepare(c.sampleRate);
        EXPECT_EQ(c.usedRate, width.sampleRate);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.delays[i], width.delays[i]) << i;
    }
}

// Each rate's own chain, checked against the reference at that rate and those delays.
TEST(Width, DecorrelatorMatchesTheReferenceAtOtherRates) {
    for (double sr : {44100.0, 384000.0}) {
        SCOPED_TRACE(sr);
        Width width;
        width.amount = 1.0f;
        width.prepare(sr);
        const Pair in = monoNoise(6000, 11);
        const Pair out = run(width, in, 512);
        // The stage's own delays feed the reference, so each rate is checked with exactly the
        // lengths it chose.
        const auto decorrelated = referenceDecorrelated(in.left, sr, width.delays);
        // On a mono input at amount 1, L - R = 2 * 0.375 * dec = 0.75 * dec.
        for (int i = 0; i < 6000; ++i)
            ASSERT_NEAR(0.75 * decorrelated[i], out.left[i] - out.right[i], 1e-6) << i;
    }
}

TEST(Width, AmountStepGlidesWithAFiftyMillisecondTimeConstant) {
    const double sr = 48000.0;
    Width width;
    // Amount is raised after prepare, so it glides up from 0.
    width.prepare(sr);
    width.amount = 1.0f;
    Pair in = stereoNoise(2400, 3);
    // 2400 samples at 48 kHz are 50 ms, one time constant.
    run(width, in, 64);
    // After one time constant 1 - 1/e of the way: side gain 1 -> 2, decorrelation 0 -> 0.375.
    EXPECT_NEAR(1.0 + (1.0 - std::exp(-1.0)), width.sideGain, 1e-3);
    EXPECT_NEAR(0.375 * (1.0 - std::exp(-1.0)), width.decorrelation, 1e-3);
    in = stereoNoise(48000, 4);
    run(width, in, 512);
    EXPECT_EQ(2.0f, width.sideGain);  // snapped exactly
    EXPECT_EQ(0.375f, width.decorrelation);
}

// The decorrelator restarts from cleared memories once its level rises again after having reached 0: the
// output then equals that of a stage that never ran.
TEST(Width, DecorrelatorRestartsFromRest) {
    Width used;
    used.prepare(48000.0);
    used.amount = 1.0f;
    // 0.1 s at amount 1 switches the decorrelator on.
    run(used, monoNoise(4800, 5), 480);
    ASSERT_TRUE(used.decorrelatorOn);
    used.amount = 0.0f;
    // One second at 0 glides back to rest, and the asserts below check that the stage reached it
    // exactly.
    run(used, monoNoise(48000, 6), 480);
    ASSERT_EQ(0.0f, used.decorrelation);
    ASSERT_EQ(1.0f, used.sideGain);
    ASSERT_FALSE(used.decorrelatorOn);

    Width fresh;
    fresh.prepare(48000.0);
    used.amount = fresh.amount = 1.0f;
    const Pair in = monoNoise(4800, 7);
    // Both stages now start from sideGain 1 and decorrelation 0, so any difference in their output
    // can only come from delay or filter memories left over in `used`.
    const Pair a = run(used, in, 480);
    const Pair b = run(fresh, in, 480);
    EXPECT_EQ(0, std::memcmp(a.left.data(), b.left.data(), 4800 * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(a.right.data(), b.right.data(), 4800 * sizeof(double)));
}

}  // namespace
