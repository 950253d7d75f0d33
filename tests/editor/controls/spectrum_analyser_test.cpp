/*
 * Tests a spectrum analyser that windows a ring of kSize samples, transforms it in place, collects
 * bin power into kBands log-spaced bands in dB (raw), smooths those over time (smoothed), blends
 * neighbours into levels and keeps a short history of level frames. The tests reach the internal
 * fields directly: they fill ring, call prepare, then analyse or advance(dt), and compare the
 * results with values worked out by hand. fillBinCentredSine, bandOfBin and binsOfBand compute the
 * expected bins and bands, and directDft is a plain reference for fft. prepare must run before
 * analysis; an analyser that was never prepared does nothing.
 */
#include "editor/controls/spectrum_analyser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "support/allocation_watch.hpp"

namespace {

using ombrithal::dsp::SpectrumAnalyser;
using Complex = std::complex<double>;

constexpr int kSize = SpectrumAnalyser::kSize;
// One update at 60 updates a second.
constexpr double kFrame = 1.0 / 60.0;

// A sine that repeats exactly in the transform's length: all its energy lies on bin `bin` and, through the
// window, on its two neighbours.
void fillBinCentredSine(SpectrumAnalyser& a, int bin, double amplitude) {
    // An integer bin gives a whole number of periods over kSize samples; for example, bin 5 gives
    // five periods, so the sine has no leakage beyond the window's spread.
    for (int i = 0; i < kSize; ++i)
        a.ring[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * bin * i / kSize));
}

// The band whose centre lies nearest to bin `bin`.
int bandOfBin(const SpectrumAnalyser& a, int bin) {
    // A bin's frequency is bin × rate / kSize; at 48 kHz, bin 300 is about 1758 Hz.
    const double hz = bin * a.sampleRate / kSize;
    int best = 0;
    for (int i = 1; i < SpectrumAnalyser::kBands; ++i)
        if (std::fabs(std::log(a.centres[i] / hz)) < std::fabs(std::log(a.centres[best] / hz))) best = i;
    return best;
}

SpectrumAnalyser preparedAt(double rate) {
    SpectrumAnalyser a;
    a.prepare(rate);
    return a;
}

struct BinRange {
    std::uint64_t lo;
    std::uint64_t hi;
};

BinRange binsOfBand(const SpectrumAnalyser& a, int band) {
    const double bw = a.sampleRate / kSize;
    // Half a band step as a ratio; band edges are geometric means of neighbouring centres, and the
    // two outermost bands extend half a step outward.
    const double ratio = std::sqrt(a.centres[1] / a.centres[0]);
    const double c = a.centres[band];
    const double lo = band == 0 ? c / ratio : std::sqrt(a.centres[band - 1] * c);
    const double hi = band == SpectrumAnalyser::kBands - 1 ? c * ratio : std::sqrt(c * a.centres[band + 1]);
    // ceil and floor keep only bins that lie inside the band; lo greater than hi means the band
    // holds no bin.
    return {static_cast<std::uint64_t>(std::ceil(lo / bw)), static_cast<std::uint64_t>(std::floor(hi / bw))};
}

// A direct DFT with the forward sign, costing n operations per wanted bin; it serves as a
// reference for fft.
std::vector<Complex> directDft(const std::vector<Complex>& x, const std::vector<int>& wanted) {
    const auto n = static_cast<double>(x.size());
    std::vector<Complex> out;
    for (int k : wanted) {
        Complex sum;
        for (std::size_t i = 0; i < x.size(); ++i)
            sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * k * static_cast<double>(i) / n);
        out.push_back(sum);
    }
    return out;
}

// Named checks, each run under SCOPED_TRACE so a failure shows which one broke.
TEST(SpectrumAnalyser, DocumentedFacts) {
    struct Fact {
        const char* name;
        std::function<void()> check;
    };
    const Fact facts[] = {
        {"band 0 at 48 kHz holds no bin and is read between bins 5 and 6",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             fillBinCentredSine(a, 5, 0.5);
             a.analyse();
             const BinRange r = binsOfBand(a, 0);
             // Band 0 spans about 29.6 to 30.4 Hz, or bins 5.05 to 5.19, so ceil gives 6 and floor
             // gives 5, and lo exceeds hi.
             EXPECT_GT(r.lo, r.hi);
             const double x = 30.0 / (48000.0 / kSize);
             EXPECT_NEAR(x, 5.12, 1e-12);
             // The power is interpolated linearly between bins, weight 0.88 on bin 5 and 0.12 on
             // bin 6; the 1e-30 keeps the log finite on silence.
             const double v = (1.0 - (x - 5.0)) * a.power[5] + (x - 5.0) * a.power[6];
             EXPECT_FLOAT_EQ(a.raw[0], static_cast<float>(10.0 * std::log10(v + 1e-30)));
         }},
        {"a bin-centred sine reads its power in its bin and a quarter in each neighbour",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             const double amplitude = 0.5;
             fillBinCentredSine(a, 1000, amplitude);
             a.analyse();
             // The power scale makes a bin-centred sine of amplitude A read A² in its bin; the
             // Hann window's side terms are half the peak, so each neighbour reads A²/4.
             EXPECT_NEAR(a.power[1000], amplitude * amplitude, 1e-6);
             EXPECT_NEAR(a.power[999], amplitude * amplitude / 4, 1e-6);
             EXPECT_NEAR(a.power[1001], amplitude * amplitude / 4, 1e-6);
         }},
        {"a full-scale sine in a band spanning its three bins reads about +1.76 dB",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             int band = SpectrumAnalyser::kBands - 1;
             BinRange r = binsOfBand(a, band);
             while (r.hi - r.lo < 4) r = binsOfBand(a, --band);
             const int bin = static_cast<int>((r.lo + r.hi) / 2);
             fillBinCentredSine(a, bin, 1.0);
             a.analyse();
             EXPECT_NEAR(a.raw[band], 10.0 * std::log10(1.5), 1e-3);
         }},
        {"dt 0 leaves the smoothing where it is",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             fillBinCentredSine(a, 300, 0.5);
             // advance with a positive dt is what moves the smoothing; 0 and a negative dt must
             // both leave it untouched.
             a.advance(0.1);
             const SpectrumAnalyser::Levels before = a.smoothed;
             a.advance(0.0);
             EXPECT_EQ(a.smoothed, before);
             a.advance(-1.0);
             EXPECT_EQ(a.smoothed, before);
         }},
        {"dt 1 acts as 0.25",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             SpectrumAnalyser b = preparedAt(48000);
             fillBinCentredSine(a, 300, 0.5);
             fillBinCentredSine(b, 300, 0.5);
             // dt is capped at 0.25 s, so a one-second step matches a quarter-second step both in
             // smoothing and in the frame clock sinceFrame.
             a.advance(1.0);
             b.advance(0.25);
             EXPECT_EQ(a.smoothed, b.smoothed);
             EXPECT_EQ(a.sinceFrame, b.sinceFrame);
         }},
        {"at 60 updates a second a history frame is taken at every fifth",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             std::vector<int> taken;
             // Counts which of twenty 1/60 s updates add a history frame; frames arrive on every
             // fifth one.
             for (int update = 1; update <= 20; ++update) {
                 const int before = a.historyCount;
                 a.advance(kFrame);
                 if (a.historyCount != before) taken.push_back(update);
             }
             EXPECT_EQ(taken, (std::vector<int>{5, 10, 15, 20}));
         }},
        {"the history holds at most 14 frames, the newest first",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             for (int update = 0; update < 20; ++update) {
                 // Amplitude rises from 0.01 to 0.20, so newer frames are louder; a 0.1 s step
                 // takes a frame on each update.
                 fillBinCentredSine(a, 300, 0.01 * (update + 1));
                 a.advance(0.1);
             }
             EXPECT_EQ(a.historyCount, SpectrumAnalyser::kHistoryFrames);
             EXPECT_EQ(a.history[0], a.levels);
             const int band = bandOfBin(a, 300);
             EXPECT_GT(a.history[0][band], a.history[13][band]);
         }},
        {"a rate of 0 or less prepares for 48 kHz",
         [] {
             // A rate of zero or below falls back to 48000 rather than dividing by it.
             EXPECT_EQ(preparedAt(0).sampleRate, 48000.0);
             EXPECT_EQ(preparedAt(-44100).sampleRate, 48000.0);
             EXPECT_EQ(preparedAt(96000).sampleRate, 96000.0);
         }},
        {"the window, its scale and the band centres",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             // A periodic Hann window: zero at 0, one at the midpoint, and symmetric about it, so
             // index 1 mirrors kSize − 1.
             EXPECT_EQ(a.window[0], 0.f);
             EXPECT_EQ(a.window[kSize / 2], 1.f);
             EXPECT_EQ(a.window[1], a.window[kSize - 1]);  // periodic: no second zero at the end
             // 4 / 4096² is the factor that makes a bin-centred sine of amplitude A read A² in its
             // peak bin.
             EXPECT_NEAR(a.powerScale, 4.0 / (4096.0 * 4096.0), 1e-12);
             EXPECT_DOUBLE_EQ(a.centres[0], 30.0);
             EXPECT_NEAR(a.centres[SpectrumAnalyser::kBands - 1], 18000.0, 1e-9);
             // The centre step is 600^(1/239): 240 bands spread from 30 Hz to 18 kHz.
             EXPECT_NEAR(a.centres[1] / a.centres[0], 1.0271268, 1e-7);
         }},
        {"silence reads the floor everywhere",
         [] {
             SpectrumAnalyser a = preparedAt(48000);
             for (int i = 0; i < 3; ++i) a.advance(kFrame);
             for (int i = 0; i < SpectrumAnalyser::kBands; ++i) {
                 // −120 dB is the floor that silence reads in every band.
                 EXPECT_EQ(a.raw[i], -120.f);
                 EXPECT_EQ(a.levels[i], -120.f);
             }
             // sounding compares strictly, so a level sitting on the threshold does not count.
             EXPECT_FALSE(a.sounding(-120.f));
         }},
    };
    for (const Fact& fact : facts) {
        SCOPED_TRACE(fact.name);
        fact.check();
    }
}

// The smoothing is exponential toward raw, with τ 0.12 s when rising (negative offset) and 0.4 s
// when falling; k = 1 − e^(−dt/τ), so dt 0.05 with τ 0.12 gives k ≈ 0.341, and a −10 dB start
// moves about 3.41 dB.
TEST(SpectrumAnalyser, RisesWithTheAttackAndFallsWithTheRelease) {
    struct Case {
        double dt;
        float startOffsetDb;  // smoothed level against the analysed one
        double timeConstant;
    };
    const Case cases[] = {
        {kFrame, -40.f, 0.12}, {0.05, -10.f, 0.12}, {0.25, -80.f, 0.12},
        {kFrame, 40.f, 0.4},   {0.05, 10.f, 0.4},   {0.25, 80.f, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt << " offset " << c.startOffsetDb);
        SpectrumAnalyser a = preparedAt(48000);
        fillBinCentredSine(a, 300, 0.5);
        a.analyse();
        for (int i = 0; i < SpectrumAnalyser::kBands; ++i) a.smoothed[i] = a.raw[i] + c.startOffsetDb;
        const SpectrumAnalyser::Levels start = a.smoothed;
        a.advance(c.dt);
        const double k = 1.0 - std::exp(-c.dt / c.timeConstant);
        // Every 17th band samples the range without checking all 240.
        for (int i = 0; i < SpectrumAnalyser::kBands; i += 17) {
            const double d = static_cast<double>(a.raw[i]) - start[i];
            EXPECT_FLOAT_EQ(a.smoothed[i], start[i] + static_cast<float>(k * d)) << "band " << i;
        }
    }
}

// levels is a 0.25/0.5/0.25 blend of neighbouring smoothed bands in linear power, turned back into
// dB; an edge band drops its missing neighbour and divides by 0.75.
TEST(SpectrumAnalyser, EdgeBandsAverageTheirOneNeighbour) {
    SpectrumAnalyser a = preparedAt(48000);
    a.smoothed.fill(-60.f);
    a.smoothed[0] = -30.f;
    a.advance(0.0);  // silence in the ring; dt 0 keeps the smoothed levels as set
    const auto p = [](double db) { return std::pow(10.0, db / 10.0); };
    EXPECT_FLOAT_EQ(a.levels[0],
                    static_cast<float>(10.0 * std::log10((0.5 * p(-30) + 0.25 * p(-60)) / 0.75)));
    EXPECT_FLOAT_EQ(a.levels[1],
                    static_cast<float>(10.0 * std::log10(0.25 * p(-30) + 0.5 * p(-60) + 0.25 * p(-60))));
    // The top band and both its neighbours hold −60, so the blend stays at −60.
    EXPECT_FLOAT_EQ(a.levels[SpectrumAnalyser::kBands - 1], -60.f);
}

// sounding is true when any current level, or any value in any history slot, is strictly above the
// threshold; slots count even while historyCount has not reached them.
TEST(SpectrumAnalyser, SoundingIsStrictAndCountsUnfilledFrames) {
    SpectrumAnalyser a = preparedAt(48000);
    EXPECT_FALSE(a.sounding(-84.f));
    a.levels[17] = -84.f;
    EXPECT_FALSE(a.sounding(-84.f));
    a.levels[17] = -83.9f;
    EXPECT_TRUE(a.sounding(-84.f));
    a.levels[17] = -120.f;
    a.history[13][239] = -50.f;  // historyCount is 0: the frame still counts
    EXPECT_TRUE(a.sounding(-84.f));
}

TEST(SpectrumAnalyser, TransformEqualsTheDirectSum) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // fft is tested on its own: bins and twiddles are sized for each length n, and the tolerance
    // grows with n.
    for (int n : {2, 8, 64, kSize}) {
        SCOPED_TRACE(n);
        SpectrumAnalyser a;
        a.bins.resize(n);
        a.twiddles.resize(n / 2);
        // The transform reads twiddles[j * n / m]: for length n they are the n-th roots.
        for (int k = 0; k < n / 2; ++k) a.twiddles[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / n);
        for (Complex& x : a.bins) x = {value(random), value(random)};
        const std::vector<Complex> input = a.bins;
        std::vector<int> wanted;
        // About sixteen evenly spaced bins, plus the last bin below.
        for (int k = 0; k < n; k += std::max(1, n / 16)) wanted.push_back(k);
        wanted.push_back(n - 1);
        const std::vector<Complex> expected = directDft(input, wanted);
        a.fft();
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            EXPECT_NEAR(a.bins[wanted[w]].real(), expected[w].real(), 1e-9 * n) << "bin " << wanted[w];
            EXPECT_NEAR(a.bins[wanted[w]].imag(), expected[w].imag(), 1e-9 * n) << "bin " << wanted[w];
        }
    }
}

// Empty input and single-point input are both left unchanged.
TEST(SpectrumAnalyser, TransformOfOneOrNoPointChangesNothing) {
    SpectrumAnalyser a;
    a.fft();
    a.bins = {Complex(3.0, -2.0)};
    a.fft();
    EXPECT_EQ(a.bins[0], Complex(3.0, -2.0));
}

TEST(SpectrumAnalyser, ReadsTheRingFromItsOldestSample) {
    // The same signal written at two different ring positions gives the same spectrum.
    SpectrumAnalyser a = preparedAt(48000);
    SpectrumAnalyser b = preparedAt(48000);
    fillBinCentredSine(a, 123, 0.3);
    // The window is near zero at the newest sample, so the click only weighs little if reading
    // starts at the oldest sample; starting elsewhere would place it mid-window and change raw.
    a.ring[kSize - 1] = 0.9f;  // a click as the newest sample
    // b holds the same samples rotated by 1000, with writeIndex marking its oldest sample.
    for (int i = 0; i < kSize; ++i) b.ring[(i + 1000) % kSize] = a.ring[i];
    b.writeIndex = 1000;
    a.analyse();
    b.analyse();
    EXPECT_EQ(a.raw, b.raw);
}

TEST(SpectrumAnalyser, BandsPastNyquistStayAtOrAboveTheFloor) {
    // At 22050 Hz, Nyquist is 11025 Hz, below the top centres that reach 18 kHz, so the upper
    // bands have no bins but must still read finite values at or above the floor.
    SpectrumAnalyser a = preparedAt(22050);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& s : a.ring) s = noise(random);
    a.advance(kFrame);
    for (int i = 0; i < SpectrumAnalyser::kBands; ++i) {
        EXPECT_TRUE(std::isfinite(a.raw[i])) << i;
        EXPECT_GE(a.raw[i], -120.f) << i;
        EXPECT_GE(a.levels[i], -120.f) << i;
    }
}

TEST(SpectrumAnalyser, RecoversOnceANonFiniteSampleHasLeftTheRing) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {kInf, kNaN}) {
        SCOPED_TRACE(bad);
        SpectrumAnalyser a = preparedAt(48000);
        fillBinCentredSine(a, 300, 0.5);
        // A single infinite or NaN sample inside the ring.
        a.ring[4000] = bad;
        a.advance(kFrame);
        // What a non-finite band level leaves behind in the time smoothing.
        a.smoothed[10] = kInf;
        a.smoothed[bandOfBin(a, 300)] = kNaN;
        a.smoothed[200] = -kInf;
        // Refilling the whole ring overwrites the bad sample, so every band must recover within 30
        // updates.
        fillBinCentredSine(a, 300, 0.5);
        for (int i = 0; i < 30; ++i) a.advance(kFrame);
        for (int i = 0; i < SpectrumAnalyser::kBands; ++i) ASSERT_TRUE(std::isfinite(a.smoothed[i])) << i;
        // The band nearest the sine, forced to NaN above, must climb back above −40 dB.
        EXPECT_GT(a.levels[bandOfBin(a, 300)], -40.f);
    }
}

TEST(SpectrumAnalyser, UnpreparedItDoesNothing) {
    SpectrumAnalyser a;
    a.analyse();
    a.advance(kFrame);
    EXPECT_EQ(a.historyCount, 0);
    // Without prepare, levels and history stay at 0, and the strict comparison keeps sounding(0)
    // false.
    EXPECT_FALSE(a.sounding(0.f));  // everything still reads 0 as constructed
}

TEST(SpectrumAnalyser, AllocatesOnlyWhenASizeChanges) {
    SpectrumAnalyser a = preparedAt(48000);
    fillBinCentredSine(a, 300, 0.5);
    // AllocationWatch counts allocations while it lives; repeated advances, a new rate with
    // unchanged sizes, and restartPicture must all reuse the existing buffers.
    ombrithal::testing::AllocationWatch watch;
    for (int i = 0; i < 10; ++i) a.advance(kFrame);
    a.analyse();
    a.prepare(44100);  // every buffer already has its size
    a.restartPicture();
    EXPECT_EQ(watch.allocations(), 0u);
}

}  // namespace
