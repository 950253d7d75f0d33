#include "reverb/wet_eq.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

using ombrithal::dsp::WetEq;

std::vector<double> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

// Magnitude in dB of the cascade of a channel's active sections at frequency f.
double responseDb(const WetEq& eq, double f) {
    const double w = 2.0 * std::numbers::pi * f / eq.sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const bool active[3] = {eq.lowActive, eq.midActive, eq.highActive};
    std::complex<double> h = 1.0;
    for (int band = 0; band < 3; ++band) {
        if (!active[band]) continue;
        const auto& c = eq.sections[0][band].coefficients;
        h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }
    return 20.0 * std::log10(std::abs(h));
}

WetEq preparedWith(const WetEq::Settings& s, double sampleRate = 48000.0) {
    WetEq eq;
    eq.target = s;
    eq.prepare(sampleRate);
    return eq;
}

bool sameCoefficients(const WetEq& a, const WetEq& b, int band) {
    const auto& x = a.sections[0][band].coefficients;
    const auto& y = b.sections[0][band].coefficients;
    return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

TEST(WetEq, FlatSettingsPassTheSignalBitForBit) {
    WetEq eq;
    eq.target.lowFreq = 80.0;  // frequencies and Q alone never activate a band
    eq.target.midQ = 4.0;
    eq.prepare(44100.0);
    auto left = noise(4096, 1);
    auto right = noise(4096, 2);
    const auto inLeft = left;
    const auto inRight = right;
    eq.target.highFreq = 9000.0;  // a glide that moves only a frequency stays flat too
    for (int at = 0; at < 4096; at += 512) eq.process(left.data() + at, right.data() + at, 512);
    EXPECT_FALSE(eq.lowActive || eq.midActive || eq.highActive);
    EXPECT_EQ(0, std::memcmp(left.data(), inLeft.data(), left.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(right.data(), inRight.data(), right.size() * sizeof(double)));
}

// The peak reaches its gain at its frequency; a shelf reaches half its gain (in dB) at its frequency and all
// of it at the far end of the spectrum.
TEST(WetEq, EachBandMeetsItsGainWhereTheCurveIsDefined) {
    struct Case {
        double sampleRate, lowFreq, lowGain, midFreq, midGain, midQ, highFreq, highGain;
    };
    const Case cases[] = {
        {48000.0, 200.0, 6.0, 1000.0, -9.0, 1.0, 5000.0, 4.5},
        {44100.0, 80.0, -12.0, 2500.0, 12.0, 0.4, 12000.0, -7.0},
        {96000.0, 500.0, 3.0, 300.0, 5.0, 6.0, 2000.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        const WetEq::Settings s{c.lowFreq, c.lowGain, c.midFreq, c.midGain, c.midQ, c.highFreq, c.highGain};
        WetEq::Settings only = {};
        only.lowFreq = s.lowFreq, only.lowGain = s.lowGain;
        WetEq low = preparedWith(only, c.sampleRate);
        EXPECT_NEAR(c.lowGain / 2.0, responseDb(low, c.lowFreq), 1e-6);
        EXPECT_NEAR(c.lowGain, responseDb(low, 0.0), 1e-6);

        only = {};
        only.midFreq = s.midFreq, only.midGain = s.midGain, only.midQ = s.midQ;
        WetEq mid = preparedWith(only, c.sampleRate);
        EXPECT_NEAR(c.midGain, responseDb(mid, c.midFreq), 1e-6);
        EXPECT_NEAR(0.0, responseDb(mid, 0.0), 1e-6);

        only = {};
        only.highFreq = s.highFreq, only.highGain = s.highGain;
        WetEq high = preparedWith(only, c.sampleRate);
        EXPECT_NEAR(c.highGain / 2.0, responseDb(high, c.highFreq), 1e-6);
        EXPECT_NEAR(c.highGain, responseDb(high, c.sampleRate / 2.0), 1e-6);
    }
}

// The designed curve is what the filter does: a steady sine at the peak frequency comes out at the peak's
// gain on both channels.
TEST(WetEq, ProcessedSineFollowsTheDesignedGain) {
    WetEq::Settings s;
    s.midFreq = 1500.0, s.midGain = 7.5, s.midQ = 2.0;
    WetEq eq = preparedWith(s);
    const int n = 48000;
    std::vector<double> left(n), right(n);
    for (int i = 0; i < n; ++i) {
        left[i] = std::sin(2.0 * std::numbers::pi * 1500.0 * i / 48000.0);
        right[i] = -0.5 * left[i];
    }
    for (int at = 0; at < n; at += 64) eq.process(left.data() + at, right.data() + at, 64);
    // Over whole periods the mean square of a sine is half its amplitude squared.
    double energyLeft = 0.0, energyRight = 0.0;
    for (int i = n / 2; i < n; ++i) {
        energyLeft += left[i] * left[i];
        energyRight += right[i] * right[i];
    }
    const double count = n / 2;
    EXPECT_NEAR(7.5, 10.0 * std::log10(2.0 * energyLeft / count), 0.001);
    EXPECT_NEAR(7.5, 10.0 * std::log10(2.0 * energyRight / count / 0.25), 0.001);
}

// Each band is the bilinear image of its analogue prototype, pre-warped at the band's frequency: the shelves
// with Q = 1.414 / 2 (slope 1), the peak with its own Q. This pins the slope of the shelves and the width of
// the peak over the whole spectrum, which the gains at the band's frequency and at the ends alone do not.
TEST(WetEq, EachBandIsItsAnaloguePrototypeUnderTheBilinearTransform) {
    using C = std::complex<double>;
    const double shelfQ = 1.414 / 2.0;
    struct Case {
        double sampleRate, lowFreq, lowGain, midFreq, midGain, midQ, highFreq, highGain;
    };
    const Case cases[] = {
        {48000.0, 200.0, 12.0, 1000.0, -9.0, 1.0, 5000.0, 4.5},
        {44100.0, 80.0, -12.0, 2500.0, 12.0, 0.4, 12000.0, -7.0},
        {96000.0, 500.0, 3.0, 300.0, 5.0, 6.0, 2000.0, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        const double sr = c.sampleRate;
        // Analogue frequency, relative to the band's, that the bilinear transform maps to f.
        auto warped = [&](double f, double f0) {
            return std::tan(std::numbers::pi * f / sr) / std::tan(std::numbers::pi * f0 / sr);
        };
        auto db = [](C h) { return 20.0 * std::log10(std::abs(h)); };
        for (double ratio : {0.05, 0.3, 0.7, 0.9, 1.1, 1.6, 3.0, 8.0}) {
            SCOPED_TRACE(ratio);
            WetEq::Settings only = {};
            only.lowFreq = c.lowFreq, only.lowGain = c.lowGain;
            double f = ratio * c.lowFreq;
            double A = std::pow(10.0, c.lowGain / 40.0);
            C s(0.0, warped(f, c.lowFreq));
            C q = std::sqrt(A) / shelfQ;
            EXPECT_NEAR(db(A * (s * s + q * s + A) / (A * s * s + q * s + 1.0)),
                        responseDb(preparedWith(only, sr), f), 1e-7);

            only = {};
            only.midFreq = c.midFreq, only.midGain = c.midGain, only.midQ = c.midQ;
            f = ratio * c.midFreq;
            A = std::pow(10.0, c.midGain / 40.0);
            s = C(0.0, warped(f, c.midFreq));
            EXPECT_NEAR(db((s * s + s * (A / c.midQ) + 1.0) / (s * s + s / (A * c.midQ) + 1.0)),
                        responseDb(preparedWith(only, sr), f), 1e-7);

            only = {};
            only.highFreq = c.highFreq, only.highGain = c.highGain;
            f = std::min(ratio * c.highFreq, 0.45 * sr);
            A = std::pow(10.0, c.highGain / 40.0);
            s = C(0.0, warped(f, c.highFreq));
            q = std::sqrt(A) / shelfQ;
            EXPECT_NEAR(db(A * (A * s * s + q * s + 1.0) / (s * s + q * s + A)),
                        responseDb(preparedWith(only, sr), f), 1e-7);
        }
    }
}

TEST(WetEq, FrequenciesAtOrAboveTheLimitAreDesignedAtTheLimit) {
    WetEq::Settings s;
    s.lowGain = 3.0, s.midGain = 3.0, s.highGain = 3.0;
    s.lowFreq = s.midFreq = s.highFreq = 0.49 * 44100.0;
    const WetEq atLimit = preparedWith(s, 44100.0);
    s.lowFreq = s.midFreq = s.highFreq = 30000.0;
    const WetEq above = preparedWith(s, 44100.0);
    for (int band = 0; band < 3; ++band) EXPECT_TRUE(sameCoefficients(atLimit, above, band)) << band;
}

// The glide has a 10 ms time constant whatever the block size: a 0 -> 6 dB step snaps once within 1e-4 dB,
// after 0.01 * ln(6 / 1e-4) = 0.110 s.
TEST(WetEq, GainGlideSnapsAfterAboutOneNinthOfASecondForAnyBlockSize) {
    const double sr = 48000.0;
    for (int block : {1, 64, 512}) {
        SCOPED_TRACE(block);
        WetEq eq;
        eq.prepare(sr);
        eq.target.lowGain = 6.0;
        std::vector<double> left(block, 0.0), right(block, 0.0);
        eq.process(left.data(), right.data(), block);
        EXPECT_TRUE(eq.lowActive);  // active from the first block on
        int processed = block;
        double previous = eq.current.lowGain;
        while (eq.current.lowGain != 6.0 && processed < 48000) {
            eq.process(left.data(), right.data(), block);
            processed += block;
            EXPECT_GT(eq.current.lowGain, previous);  // approaches from one side, never overshoots
            previous = eq.current.lowGain;
        }
        const double seconds = processed / sr;
        EXPECT_NEAR(0.110, seconds, 0.002 + block / sr);
        EXPECT_EQ(6.0, eq.current.lowGain);
    }
}

TEST(WetEq, FrequenciesGlideInEqualRatios) {
    const double sr = 48000.0;
    WetEq eq;
    eq.target.lowGain = 2.0;
    eq.prepare(sr);
    eq.target.lowFreq = 2000.0;
    eq.target.highFreq = 500.0;  // and downwards
    std::vector<double> left(100, 0.0), right(100, 0.0);
    for (int step = 1; step <= 7; ++step) {
        eq.process(left.data(), right.data(), 100);
        // After t seconds the log-distance has shrunk by exp(-t / 10 ms).
        const double remaining = std::exp(-step * 100 / (0.01 * sr));
        EXPECT_NEAR(std::log(2000.0) + (std::log(200.0) - std::log(2000.0)) * remaining,
                    std::log(eq.current.lowFreq), 1e-9);
        EXPECT_NEAR(std::log(500.0) + (std::log(5000.0) - std::log(500.0)) * remaining,
                    std::log(eq.current.highFreq), 1e-9);
    }
}

// A band brought back into use after sitting out must not replay memories from before.
TEST(WetEq, ABandComingBackStartsFromRest) {
    WetEq used;
    used.target.midGain = 9.0;
    used.prepare(48000.0);
    auto left = noise(2048, 3), right = noise(2048, 4);
    used.process(left.data(), right.data(), 2048);
    used.target.midGain = 0.0;
    std::vector<double> silentL(512, 0.0), silentR(512, 0.0);
    for (int i = 0; i < 200 && used.current.midGain != 0.0; ++i)
        used.process(silentL.data(), silentR.data(), 512);
    ASSERT_EQ(0.0, used.current.midGain);
    ASSERT_FALSE(used.midActive);

    WetEq fresh;
    fresh.prepare(48000.0);
    used.target.midGain = fresh.target.midGain = 9.0;
    auto a = noise(1024, 5), b = noise(1024, 6);
    auto c = a, d = b;
    used.process(a.data(), b.data(), 1024);
    fresh.process(c.data(), d.data(), 1024);
    EXPECT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(b.data(), d.data(), b.size() * sizeof(double)));
}

TEST(WetEq, PrepareStartsAtTheTargetWithoutAGlide) {
    WetEq eq;
    eq.prepare(48000.0);
    eq.target = {120.0, -4.0, 800.0, 5.0, 0.7, 7000.0, 2.0};
    eq.prepare(48000.0);
    EXPECT_EQ(eq.target.lowGain, eq.current.lowGain);
    EXPECT_EQ(eq.target.midQ, eq.current.midQ);
    EXPECT_EQ(eq.target.highFreq, eq.current.highFreq);
    const WetEq reference = preparedWith(eq.target);
    for (int band = 0; band < 3; ++band) EXPECT_TRUE(sameCoefficients(reference, eq, band)) << band;
    // Nothing left to glide: a block keeps the coefficients.
    std::vector<double> left(64, 0.0), right(64, 0.0);
    eq.process(left.data(), right.data(), 64);
    for (int band = 0; band < 3; ++band) EXPECT_TRUE(sameCoefficients(reference, eq, band)) << band;
}

}  // namespace
