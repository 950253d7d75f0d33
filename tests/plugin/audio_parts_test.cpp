/*
 * Unit tests for the pre-delay line, the ducker, the analyser ring and the flush-to-zero guard.
 * Each piece is driven directly and its public fields (taps, fades, coefficients, envelope levels)
 * are read to check internal state against values worked out by hand. The ring is tested both with
 * single-threaded edge cases and with a real producer and consumer on two threads. The
 * flush-to-zero test runs only on x86-64, where it reads the SSE control register.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "plugin/analyser_ring.hpp"
#include "plugin/ducker.hpp"
#include "plugin/flush_to_zero.hpp"
#include "plugin/pre_delay.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using ombrithal::plugin::Ducker;
using ombrithal::plugin::PreDelay;

// A ramp makes every sample tell where it came from: sample i holds i + 1.
std::vector<double> ramp(int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i + 1.0;
    return x;
}

// Runs the whole vector through the line in one out-of-place call and returns the output.
std::vector<double> run(PreDelay& line, const std::vector<double>& in) {
    std::vector<double> out(in.size());
    line.process(in.data(), out.data(), static_cast<int>(in.size()));
    return out;
}

TEST(PreDelay, PreparesOneSecondPlusTwoAndA20msFade) {
    struct Case {
        double rate;
        std::size_t line;
        int fade;
    };
    // The line is the rate rounded up plus 2: 22050.5 gives 22051 + 2 = 22053. The fade is 20 ms
    // rounded, 22050.5 × 0.02 = 441.01 giving 441, and at 10 Hz the 0.2-sample fade still becomes
    // 1.
    for (const Case c : {Case{48000.0, 48002, 960}, Case{44100.0, 44102, 882}, Case{22050.5, 22053, 441},
                         Case{10.0, 12, 1}}) {
        PreDelay line;
        line.prepare(c.rate);
        EXPECT_EQ(line.preDelayLine.size(), c.line) << c.rate;
        EXPECT_EQ(line.preDelayFadeLength, c.fade) << c.rate;
    }
}

TEST(PreDelay, TapZeroPassesTheSampleJustWritten) {
    PreDelay line;
    line.prepare(48000.0);
    const auto in = ramp(5000);
    // With no target set the tap is 0, so the output equals the input sample for sample.
    EXPECT_EQ(run(line, in), in);
}

TEST(PreDelay, MovingFrom0To100msCrossfadesOver960Samples) {
    PreDelay line;
    line.prepare(48000.0);
    // 6000 samples of history reach past the 4800 the new tap will read back, so every delayed
    // value is a real ramp value: the input v comes out delayed as v − 4800.
    const auto warm = run(line, ramp(6000));  // the line now holds history; the tap is 0
    ASSERT_EQ(warm.back(), 6000.0);
    line.setTargetMs(100.0);
    ASSERT_EQ(line.preDelayTarget, 4800u);

    std::vector<double> in(2000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 6001.0 + static_cast<double>(i);
    const auto out = run(line, in);
    for (int i = 0; i < 2000; ++i) {
        const double undelayed = in[static_cast<std::size_t>(i)];
        const double delayed = undelayed - 4800.0;
        // The old tap's weight falls linearly over 960 samples: at i = 480 the output averages
        // 6481 and 1681 to 4081.
        const double f = i < 960 ? (960.0 - i) / 960.0 : 0.0;  // weight of the old tap
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], (1.0 - f) * delayed + f * undelayed, 1e-9) << i;
    }
}

TEST(PreDelay, ATargetChangedDuringAFadeWaitsForItsEnd) {
    PreDelay line;
    line.prepare(48000.0);
    run(line, ramp(6000));
    // 10 ms at 48 kHz is 480 samples, faded in over 960.
    line.setTargetMs(10.0);  // 480 samples
    run(line, std::vector<double>(500, 0.0));
    line.setTargetMs(50.0);  // 2400 samples, asked while 460 samples of the fade remain
    // One fade step is left, and the waiting 2400-sample target has not been taken up, so the tap
    // is still 480.
    run(line, std::vector<double>(459, 0.0));
    EXPECT_EQ(line.preDelayTap, 480u);
    EXPECT_EQ(line.preDelayFade, 1);
    // Two more samples end that fade and start the next one, from 480 to 2400.
    run(line, std::vector<double>(2, 0.0));
    EXPECT_EQ(line.preDelayPrevious, 480u);
    EXPECT_EQ(line.preDelayTap, 2400u);
}

TEST(PreDelay, TargetsAreClampedToTheLine) {
    PreDelay line;
    line.prepare(1000.0);  // a line of 1002 samples
    // Negative, NaN and over-long values all land in range: at 1 kHz the target stays at most 1000
    // samples, though the line holds 1002.
    for (const double ms : {-5.0, 0.0, 0.4, 0.5, 999.0, 1000.0, 5000.0, std::nan("")}) {
        line.setTargetMs(ms);
        EXPECT_LE(line.preDelayTarget, 1000u) << ms;
    }
    line.setTargetMs(0.5);
    // 0.5 ms at 1 kHz is half a sample, rounded up to 1.
    EXPECT_EQ(line.preDelayTarget, 1u);  // halves away from zero
    line.setTargetMs(5000.0);
    EXPECT_EQ(line.preDelayTarget, 1000u);
}

// Whole blocks, in place or apart, give what single samples give: across moves of the tap, delays up to the
// whole line, blocks longer than the line and every wrap of the line in between.
TEST(PreDelay, BlocksInPlaceOrApartEqualSingleSamples) {
    // A fixed seed makes any failing round repeat.
    std::mt19937 rng(3);
    PreDelay blocks, samples;
    blocks.prepare(1000.0);  // a line of 1002 samples
    samples.prepare(1000.0);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int round = 0; round < 300; ++round) {
        // Every third round moves the target, every ninth to the full 1000 ms, so fades start in
        // the middle of blocks and overlap earlier moves.
        if (round % 3 == 0) {
            const double ms =
                round % 9 == 0 ? 1000.0 : std::uniform_real_distribution<double>(0.0, 1000.0)(rng);
            blocks.setTargetMs(ms);
            samples.setTargetMs(ms);
        }
        // Every seventh block is 2500 samples, longer than the 1002-sample line; the rest are 0 to
        // 299 samples, empty blocks included.
        const int n = round % 7 == 0 ? 2500 : static_cast<int>(rng() % 300);
        std::vector<double> in(static_cast<std::size_t>(n));
        for (double& x : in) x = value(rng);
        std::vector<double> expected(in.size());
        for (int i = 0; i < n; ++i)
            samples.process(&in[static_cast<std::size_t>(i)], &expected[static_cast<std::size_t>(i)], 1);
        // out starts as a copy of the input, so even rounds can process in place.
        std::vector<double> out = in;
        if (round % 2 == 0)
            blocks.process(out.data(), out.data(), n);
        else
            blocks.process(in.data(), out.data(), n);
        // The two must match exactly, not just closely.
        ASSERT_EQ(out, expected) << "round " << round;
    }
}

// The ducker at 48 kHz with a given depth and release.
Ducker preparedDucker(double depth, double release = 400.0) {
    Ducker d;
    d.prepare(48000.0);
    d.setDepthAndRelease(depth, release);
    return d;
}

TEST(Ducker, PreparesItsCoefficients) {
    const Ducker d = preparedDucker(0.0);
    // At 48 kHz these are time constants of 2400 samples (50 ms) for the peak release, 96 (2 ms)
    // for the envelope attack, 144000 (3 s) for the envelope release, 240 (5 ms) for ducking down
    // and 4800 (0.1 s) of hold.
    EXPECT_DOUBLE_EQ(d.peakRelease, std::exp(-1.0 / 2400.0));
    EXPECT_DOUBLE_EQ(d.envAttack, 1.0 - std::exp(-1.0 / 96.0));
    EXPECT_DOUBLE_EQ(d.envRelease, std::exp(-1.0 / 144000.0));
    EXPECT_DOUBLE_EQ(d.gainDown, 1.0 - std::exp(-1.0 / 240.0));
    EXPECT_EQ(d.holdSamples, 4800);
    // The release uses a third of its time as the constant: 400 ms gives exp(−3 / 19200).
    EXPECT_DOUBLE_EQ(d.gainUp, 1.0 - std::exp(-3.0 / (0.4 * 48000.0)));

    Ducker fallback;
    // A rate of zero falls back to 48 kHz, so the hold is 4800 samples rather than zero.
    fallback.prepare(0.0);
    EXPECT_EQ(fallback.sampleRate, 48000.0);
    EXPECT_EQ(fallback.holdSamples, 4800);
}

TEST(Ducker, InactiveWithoutDepthIsExactlyUnity) {
    Ducker d = preparedDucker(0.0);
    // With no depth the gain is exactly 1.0 for loud and silent input alike, and no peak or
    // envelope state builds up.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(d.gain(i % 2 ? 0.9 : 0.0), 1.0);
    EXPECT_EQ(d.peak, 0.0);
    EXPECT_EQ(d.env, 0.0);
}

TEST(Ducker, AttacksHoldsThenReleasesAndSnaps) {
    Ducker d = preparedDucker(12.0);
    // Loud input: the gain heads for -12 dB with the 5 ms coefficient.
    double expectedDb = 0.0;
    // 4800 samples are 20 of the 240-sample constants, which leaves gainDb within 1e-6 of −12.
    for (int i = 0; i < 4800; ++i) {
        const double g = d.gain(0.01);
        // Each sample moves the decibel gain by gainDown of its remaining distance to −depth.
        expectedDb += (-12.0 - expectedDb) * d.gainDown;
        ASSERT_NEAR(d.gainDb, expectedDb, 1e-12) << i;
        // The returned gain is linear: 10^(dB / 20).
        ASSERT_NEAR(g, std::pow(10.0, expectedDb / 20.0), 1e-12) << i;
    }
    EXPECT_NEAR(d.gainDb, -12.0, 1e-6);

    // Silence: the gain holds until 0.1 s after the peak has fallen below the threshold, then rises.
    int belowAt = -1, risingAt = -1;
    for (int i = 0; i < 48000 && risingAt < 0; ++i) {
        const double before = d.gainDb;
        d.gain(0.0);
        // The hold is timed from the moment the decaying peak first drops under the threshold.
        if (belowAt < 0 && d.peak < Ducker::kThreshold) belowAt = i;
        if (d.gainDb > before + 1e-9) risingAt = i;
    }
    ASSERT_GE(belowAt, 0);
    // The gain starts rising 4800 samples (0.1 s) after that, within one sample.
    EXPECT_NEAR(risingAt - belowAt, 4800, 1);
    // Then the gain rises with the release coefficient and snaps to exactly 0 dB.
    int released = 0;
    while (d.gainDb != 0.0) {
        const double before = d.gainDb;
        d.gain(0.0);
        // Each release step moves gainDb by gainUp of its distance to 0 dB; the last step jumps to
        // exactly 0, and only from a step that would have left it above −0.01 dB.
        if (d.gainDb != 0.0)
            ASSERT_NEAR(d.gainDb, before + (0.0 - before) * d.gainUp, 1e-12);
        else
            ASSERT_GT(before + (0.0 - before) * d.gainUp, -0.01);
        // Five seconds of samples bound the loop if the gain never snaps.
        ASSERT_LT(++released, 48000 * 5);
    }
    EXPECT_EQ(d.gain(0.0), 1.0);
}

TEST(Ducker, DepthSetToZeroWhileDuckedStillReleasesThenGoesInactive) {
    Ducker d = preparedDucker(12.0);
    // 2000 loud samples, about eight 240-sample constants, duck past −6 dB.
    for (int i = 0; i < 2000; ++i) d.gain(0.5);
    ASSERT_LT(d.gainDb, -6.0);
    d.setDepthAndRelease(0.0, 400.0);
    const double before = d.gainDb;
    d.gain(0.5);  // loud input no longer ducks: the target is 0
    EXPECT_GT(d.gainDb, before);
    EXPECT_NEAR(d.gainDb, before + (0.0 - before) * d.gainUp, 1e-12);
    // The input stays loud, yet the gain climbs all the way to exactly 0 dB.
    for (int i = 0; i < 48000 * 5 && d.gainDb != 0.0; ++i) d.gain(0.5);
    EXPECT_EQ(d.gainDb, 0.0);
    d.gain(0.5);
    EXPECT_EQ(d.peak, 0.0);  // Inactive: no state kept
}

TEST(Ducker, QuietInputBelowTheThresholdNeverDucks) {
    Ducker d = preparedDucker(24.0);
    // A second of input at 0.0009 leaves the gain at exactly 1.
    for (int i = 0; i < 48000; ++i) ASSERT_EQ(d.gain(0.0009), 1.0);
}

TEST(Ducker, ReleaseIsRecomputedOnlyWhenItChanges) {
    Ducker d = preparedDucker(6.0, 50.0);
    EXPECT_DOUBLE_EQ(d.gainUp, 1.0 - std::exp(-3.0 / (0.05 * 48000.0)));
    d.setDepthAndRelease(6.0, 10.0);  // below the range: 50 ms
    EXPECT_EQ(d.releaseMs, 50.0);
    // A depth over 24 dB clamps to 24 and a release over 2000 ms clamps to 2000, and gainUp
    // follows the new 2 s release.
    d.setDepthAndRelease(30.0, 9000.0);
    EXPECT_EQ(d.depthDb, 24.0);
    EXPECT_EQ(d.releaseMs, 2000.0);
    EXPECT_DOUBLE_EQ(d.gainUp, 1.0 - std::exp(-3.0 / (2.0 * 48000.0)));
}

// A 16-float ring: after a block of 10 only 6 more fit.
constexpr std::uint64_t kRing = 16;

TEST(AnalyserRing, WholeBlocksOrNothing) {
    std::vector<float> ring(kRing, 0.0f);
    std::atomic<std::uint64_t> write{0}, read{0};
    const std::vector<double> left(10, 1.0), right(10, 3.0);
    // Blocks go in whole or not at all: 10 fits, 7 does not with 6 free, and the write count stays
    // at 10.
    EXPECT_TRUE(
        ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(), 10));
    EXPECT_FALSE(
        ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(), 7));
    EXPECT_EQ(write.load(), 10u);
    EXPECT_TRUE(
        ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(), 6));
    EXPECT_EQ(write.load(), 16u);
    // The ring is full after 6 more, so even one sample is refused.
    EXPECT_FALSE(
        ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(), 1));

    std::vector<float> got(32);
    EXPECT_EQ(ombrithal::plugin::pullAnalyser(ring.data(), kRing, write, read, got.data(), 5), 5);
    // Left 1 and right 3 arrive as 2: each ring sample is the mean of the two channels.
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_TRUE(
        ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(), 5));
    // The ring then holds 11 + 5 = 16, all returned to a request for 32; a second pull finds
    // nothing.
    EXPECT_EQ(ombrithal::plugin::pullAnalyser(ring.data(), kRing, write, read, got.data(), 32), 16);
    EXPECT_EQ(ombrithal::plugin::pullAnalyser(ring.data(), kRing, write, read, got.data(), 32), 0);
}

// Real threads: every sample arrives once, in order, whatever the interleaving.
TEST(AnalyserRing, ConsumerSeesEverySampleItWasGivenInOrder) {
    std::vector<float> ring(kRing, 0.0f);
    std::atomic<std::uint64_t> write{0}, read{0};
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::uint64_t fed = 0;
    std::thread producer([&] {
        std::vector<double> left(5), right(5);
        double next = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < 5; ++i)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = next + i;
            if (ombrithal::plugin::feedAnalyser(ring.data(), kRing, write, read, left.data(), right.data(),
                                                5)) {
                // next advances only for an accepted block, and a refused block is retried with
                // the same values, so the consumer must see 0, 1, 2… with no gap or repeat.
                next += 5.0;
                fed += 5;
            }
        }
        done.store(true, std::memory_order_release);
    });
    std::vector<float> got(kRing);
    double expected = 0.0;
    bool inOrder = true;
    for (;;) {
        // done is read before the pull: if it was set, this pull sees all the producer fed, so an
        // empty pull then means the ring is drained.
        const bool finished = done.load(std::memory_order_acquire);
        const int n = ombrithal::plugin::pullAnalyser(ring.data(), kRing, write, read, got.data(), 7);
        for (int i = 0; i < n; ++i) {
            inOrder = inOrder && got[static_cast<std::size_t>(i)] == static_cast<float>(expected);
            expected += 1.0;
        }
        if (finished && n == 0) break;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    // As many samples came out as were accepted: none lost or repeated.
    EXPECT_EQ(expected, static_cast<double>(fed));
}

#if defined(__x86_64__)
// The control-register bits the guard must set inside its scope and clear again after it, as the
// checks below compare.
constexpr unsigned kModeBits = 0x8040;

TEST(ScopedFlushToZero, SetsTheModeInsideAndRestoresItOnEveryExit) {
    const unsigned before = _mm_getcsr();
    // Clearing them first shows the guard restores the earlier state rather than finding the bits
    // already set.
    _mm_setcsr(before & ~kModeBits);
    {
        const ombrithal::plugin::ScopedFlushToZero guard;
        EXPECT_EQ(_mm_getcsr() & kModeBits, kModeBits);
        volatile float tiny = 1e-38f;
        // volatile keeps the product from being folded at compile time, where the mode would not
        // apply.
        volatile float smaller = tiny * 1e-3f;  // a subnormal without the mode
        EXPECT_EQ(smaller, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr() & kModeBits, 0u);
    // Leaving the scope by an exception must clear the bits as well.
    EXPECT_THROW(
        {
            const ombrithal::plugin::ScopedFlushToZero guard;
            throw std::runtime_error("passing through");
        },
        std::runtime_error);
    EXPECT_EQ(_mm_getcsr() & kModeBits, 0u);
    // The register is restored so later tests run with the mode they started with.
    _mm_setcsr(before);
}
#endif

}  // namespace
