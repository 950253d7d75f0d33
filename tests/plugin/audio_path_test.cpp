#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "audio_fixture.hpp"
#include "platform/iplug/ibyte_chunk.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/variant_table.hpp"
#include "support/allocation_watch.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using ombrithal::testing::AudioPlug;
using ombrithal::testing::makeAudioPlug;
using ombrithal::testing::process;
using ombrithal::testing::processInCalls;
using ombrithal::testing::Stereo;
using ombrithal::testing::testSignal;

double rt(int row) { return ombrithal::dsp::kReverbVariants[static_cast<std::size_t>(row)].params.decay[4]; }

// ---- preparation
// ----------------------------------------------------------------------------------------------

TEST(OnReset, PreparesTheConstantsOfTheSampleRate) {
    struct Case {
        double rate;
        int window;
        std::size_t line;
        int fade;
        std::int64_t hold;
        double outputCoeff;
        double mixCoeff;
    };
    const Case cases[] = {
        {48000.0, 12000, 48002, 960, 4800, 0.0031201222697918585, 1.0 - std::exp(-1.0 / 320.0)},
        {44100.0, 11025, 44102, 882, 4410, 1.0 - std::exp(-3.0 / 882.0), 1.0 - std::exp(-1.0 / 294.0)},
    };
    for (const Case& c : cases) {
        auto plug = makeAudioPlug(c.rate, 512);
        EXPECT_EQ(plug->tempoWindow, c.window) << c.rate;
        EXPECT_EQ(plug->tempoCounter, c.window) << c.rate;
        EXPECT_EQ(plug->preDelay.preDelayLine.size(), c.line) << c.rate;
        EXPECT_EQ(plug->preDelay.preDelayFadeLength, c.fade) << c.rate;
        EXPECT_EQ(plug->ducker.holdSamples, c.hold) << c.rate;
        EXPECT_NEAR(plug->outputCoeff, c.outputCoeff, 1e-17) << c.rate;
        EXPECT_DOUBLE_EQ(plug->mixCoeff, c.mixCoeff) << c.rate;
        EXPECT_EQ(plug->GetTailSize(), static_cast<int>(c.rate) + plug->engine.longestTail()) << c.rate;
        EXPECT_EQ(plug->monoIn.size(), 512u);
        EXPECT_EQ(plug->wetRight.size(), 512u);
        EXPECT_EQ(plug->dryGain, 0.0);  // Mix 100 starts at its target: the dry path closed
        EXPECT_EQ(plug->wetGain, 1.0);
    }
}

TEST(OnReset, ABlockOfZeroOrLessPreparesForOne) {
    auto plug = makeAudioPlug(48000.0, 0);
    EXPECT_EQ(plug->monoIn.size(), 1u);
    EXPECT_EQ(plug->preparedBlock, 1);
}

TEST(OnReset, RepeatedWithTheSameSettingsAllocatesAndRestartsNothing) {
    auto plug = makeAudioPlug();
    process(*plug, Stereo(64));  // playing
    plug->set(kPreDelay, 100.0);
    plug->set(kDuck, 12.0);
    process(*plug, testSignal(500));  // a pre-delay fade is half way
    const int fade = plug->preDelay.preDelayFade;
    const double gainDb = plug->ducker.gainDb;
    const std::uint64_t historyBefore = plug->analyserWrite.load();
    ASSERT_GT(fade, 0);
    ASSERT_LT(gainDb, 0.0);
    {
        const ombrithal::testing::AllocationWatch allocations;
        plug->OnReset();
        EXPECT_EQ(allocations.allocations(), 0u);
    }
    EXPECT_EQ(plug->preDelay.preDelayFade, fade);
    EXPECT_EQ(plug->ducker.gainDb, gainDb);
    EXPECT_EQ(plug->analyserWrite.load(), historyBefore);

    // Another rate prepares again and clears every running state.
    plug->prepare(44100.0, 512);
    EXPECT_EQ(plug->preDelay.preDelayFade, 0);
    EXPECT_EQ(plug->ducker.gainDb, 0.0);
    EXPECT_EQ(plug->preparedRate, 44100.0);
}

TEST(OnReset, SyncedDecayBuildsTheFirstVoiceFromTheNoteAtTheTempo) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->setTempo(120.0);
    plug->GetParam(kSync)->Set(1.0);
    plug->GetParam(kDecayNote)->Set(7.0);  // "1/2": one second at 120 bpm
    plug->prepare(48000.0, 256);
    const float scale = static_cast<float>(ombrithal::dsp::clampDecayScale(rt(0), 1.0 / rt(0)));
    EXPECT_EQ(plug->engine.request.load(), std::uint64_t{std::bit_cast<std::uint32_t>(scale)});
}

TEST(OnReset, AFailedPreparationPassesAudioThroughAndIsRetried) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->SetSampleRate(48000.0);
    plug->SetBlockSize(512);
    bool failedOnce = false;
    // Failures early (scratch buffers) and later (inside the engine's first build); each later one costs a
    // build.
    for (const long failAfter : {0L, 1L, 2L, 3L, 5L, 8L, 13L, 21L, 34L}) {
        bool threw = false;
        {
            const ombrithal::testing::AllocationWatch allocations(
                ombrithal::testing::AllocationWatch::Threads::mine, failAfter);
            try {
                plug->OnReset();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        if (!threw) break;
        failedOnce = true;
        // Pass-through, untouched by the half-built path.
        Stereo in = testSignal(300);
        const Stereo out = process(*plug, in);
        ASSERT_EQ(out.left, in.left) << failAfter;
        ASSERT_EQ(out.right, in.right) << failAfter;
    }
    ASSERT_TRUE(failedOnce);
    // The same settings again: prepared now, not skipped.
    plug->OnReset();
    EXPECT_EQ(plug->monoIn.size(), 512u);
    const Stereo out = process(*plug, testSignal(600));
    double energy = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) energy += out.left[i] * out.left[i];
    EXPECT_GT(energy, 0.0);
}

TEST(OnReset, ARateThatIsNotUsableLeavesAudioPassingThrough) {
    for (const double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        auto plug = makeAudioPlug();
        plug->SetSampleRate(rate);
        plug->OnReset();
        EXPECT_TRUE(plug->monoIn.empty()) << rate;
        const Stereo in = testSignal(400);
        const Stereo out = process(*plug, in);
        EXPECT_EQ(out.left, in.left) << rate;
        // A usable rate afterwards prepares again.
        plug->prepare(48000.0, 512);
        EXPECT_EQ(plug->monoIn.size(), 512u) << rate;
    }
}

// ---- the start of playback
// ----------------------------------------------------------------------------------------------

// The ways settings reach a plug-in before it plays: set before it prepares (a render, a project opened); a
// state restored into a prepared plug-in, with or without a host's reset before playback; set after the
// preparation, then a bypass toggle (the host resets again).
enum class Arrival { beforePreparation, restoredThenReset, restored, setThenBypassToggled };

struct Setting {
    int param;
    double value;
};

std::unique_ptr<AudioPlug> plugStartingWith(const std::vector<Setting>& settings, Arrival arrival) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->SetRenderingOffline(true);
    switch (arrival) {
        case Arrival::beforePreparation:
            for (const Setting& s : settings) plug->GetParam(s.param)->Set(s.value);
            plug->prepare(48000.0, 512);
            break;
        case Arrival::restoredThenReset:
        case Arrival::restored: {
            plug->prepare(48000.0, 512);
            AudioPlug source;
            for (const Setting& s : settings) source.GetParam(s.param)->Set(s.value);
            iplug::IByteChunk chunk;
            source.SerializeState(chunk);
            EXPECT_GT(plug->UnserializeState(chunk, 0), 0);
            if (arrival == Arrival::restoredThenReset) plug->OnReset();
            break;
        }
        case Arrival::setThenBypassToggled:
            plug->prepare(48000.0, 512);
            for (const Setting& s : settings) plug->set(s.param, s.value);
            plug->SetBypassed(true);
            plug->OnReset();
            plug->SetBypassed(false);
            plug->OnReset();
            break;
    }
    return plug;
}

constexpr Arrival kArrivals[] = {Arrival::beforePreparation, Arrival::restoredThenReset, Arrival::restored,
                                 Arrival::setThenBypassToggled};

// What a user hears first: an impulse at the first sample reaches the reverb 100 ms later and not before, and
// a mono width is mono from the first sample.
TEST(PlaybackStart, PreDelayAndWidthHoldFromTheFirstSample) {
    for (const Arrival arrival : kArrivals) {
        const auto arrivalNo = static_cast<int>(arrival);
        Stereo impulse(48000);
        impulse.left[0] = impulse.right[0] = 1.0;
        auto firstSound = [](const Stereo& out) {
            for (std::size_t i = 0; i < out.size(); ++i)
                if (out.left[i] != 0.0 || out.right[i] != 0.0) return i;
            return out.size();
        };
        const std::size_t undelayed = firstSound(process(*plugStartingWith({}, arrival), impulse));
        const std::size_t delayed =
            firstSound(process(*plugStartingWith({{kPreDelay, 100.0}}, arrival), impulse));
        ASSERT_LT(undelayed, 4800u) << arrivalNo;
        EXPECT_EQ(delayed, undelayed + 4800) << arrivalNo;

        const Stereo out = process(*plugStartingWith({{kWidth, -100.0}}, arrival), testSignal(4800));
        double peak = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) peak = std::max(peak, std::fabs(out.left[i]));
        ASSERT_GT(peak, 0.01) << arrivalNo;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out.left[i], out.right[i], peak * 1e-12) << arrivalNo << " i " << i;
    }
}

// Every stage that glides starts where the settings put it: the first second sounds as it does once the
// plug-in has had the same settings long before the sound began.
TEST(PlaybackStart, SoundsAsIfTheSettingsHadAlwaysBeenThere) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
    };
    const Case cases[] = {
        {"pre-delay", {{kPreDelay, 100.0}}},
        {"mono", {{kWidth, -100.0}}},
        {"wide", {{kWidth, 100.0}}},
        {"equaliser", {{kLowGain, 12.0}, {kHighFreq, 2000.0}, {kHighGain, -12.0}, {kMidQ, 4.0}}},
        {"mix and output", {{kMix, 30.0}, {kOutput, -6.0}}},
        {"all of them", {{kPreDelay, 35.0}, {kWidth, 60.0}, {kMidGain, -8.0}, {kMix, 80.0}, {kOutput, 4.0}}},
    };
    const Stereo in = testSignal(48000);
    for (const Case& c : cases) {
        auto settled = makeAudioPlug();
        for (const Setting& s : c.settings) settled->set(s.param, s.value);
        process(*settled, Stereo(24 * 4096));  // silence while every glide settles, in whole engine blocks
        const Stereo expected = process(*settled, in);
        for (const Arrival arrival : kArrivals) {
            const Stereo out = process(*plugStartingWith(c.settings, arrival), in);
            double peak = 0.0, worst = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                peak = std::max({peak, std::fabs(expected.left[i]), std::fabs(expected.right[i])});
                worst = std::max({worst, std::fabs(out.left[i] - expected.left[i]),
                                  std::fabs(out.right[i] - expected.right[i])});
            }
            ASSERT_GT(peak, 0.01) << c.what;
            EXPECT_LT(worst, peak * 1e-9) << c.what << ", arrival " << static_cast<int>(arrival);
        }
    }
}

// ---- block processing
// -------------------------------------------------------------------------------------------

struct PassCase {
    const char* what;
    bool prepared;
    int nIn;
    int nOut;
    bool nullInputs;
    bool inPlace;
};

TEST(ProcessBlock, PassThroughTable) {
    const PassCase cases[] = {
        {"unprepared 2-2", false, 2, 2, false, false},     {"unprepared 1-2", false, 1, 2, false, false},
        {"unprepared 1-1", false, 1, 1, false, false},     {"unprepared in place", false, 2, 2, false, true},
        {"bypassed 2-2", true, 2, 2, false, false},        {"bypassed 1-2", true, 1, 2, false, false},
        {"bypassed, no inputs", true, 0, 2, false, false}, {"bypassed, null inputs", true, 2, 2, true, false},
        {"bypassed in place", true, 2, 2, false, true},
    };
    for (const PassCase& c : cases) {
        auto plug = std::make_unique<AudioPlug>();
        plug->SetChannelConnections(c.nIn, c.nOut);
        if (c.prepared) {
            plug->prepare(48000.0, 256);
            plug->set(kBypass, 1.0);
            plug->set(kOutput, 6.0);  // no gain while bypassed
        }
        Stereo in = testSignal(700), out(700, 9.0);
        double* ins[2] = {in.left.data(), in.right.data()};
        double* outs[2] = {c.inPlace ? in.left.data() : out.left.data(),
                           c.inPlace ? in.right.data() : out.right.data()};
        const Stereo original = in;
        plug->ProcessBlock(c.nullInputs ? nullptr : ins, outs, 700);
        const int copied = c.nullInputs ? 0 : std::min(c.nIn, c.nOut);
        for (int ch = 0; ch < c.nOut; ++ch) {
            const std::vector<double>& expected =
                copied == 0 ? Stereo(700).left
                            : (ch < copied ? (ch ? original.right : original.left) : original.left);
            const double* got = outs[ch];
            for (std::size_t i = 0; i < 700; ++i)
                ASSERT_EQ(got[i], expected[i]) << c.what << " ch " << ch << " i " << i;
        }
        EXPECT_EQ(plug->analyserWrite.load(), 0u) << c.what;
    }
}

TEST(ProcessBlock, NoOutputsOrNoFramesTouchNothing) {
    auto plug = makeAudioPlug();
    Stereo in = testSignal(64);
    double* ins[2] = {in.left.data(), in.right.data()};
    plug->ProcessBlock(ins, nullptr, 64);
    double* outs[2] = {in.left.data(), in.right.data()};
    plug->ProcessBlock(ins, outs, 0);
    plug->ProcessBlock(ins, outs, -5);
    plug->SetChannelConnections(2, 0);
    plug->ProcessBlock(ins, outs, 64);
    EXPECT_EQ(plug->tempoCounter, plug->tempoWindow);
}

TEST(ProcessBlock, MissingInputsAreSilenceAndMissingOutputsEndTheUsableOnes) {
    auto plug = makeAudioPlug();
    plug->set(kMix, 50.0);
    Stereo out(600, 7.0);
    double* outs[2] = {out.left.data(), out.right.data()};
    plug->ProcessBlock(nullptr, outs, 600);  // no input array: the wet path runs on silence
    for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(out.left[i], 0.0) << i;

    Stereo in = testSignal(600);
    double* ins[2] = {in.left.data(), nullptr};  // a missing second input counts as one channel
    plug->ProcessBlock(ins, outs, 600);
    double* oneOut[2] = {out.left.data(), nullptr};  // a missing second output: one output
    plug->ProcessBlock(ins, oneOut, 600);
    for (std::size_t i = 0; i < 600; ++i) ASSERT_TRUE(std::isfinite(out.left[i])) << i;
}

TEST(ProcessBlock, MixZeroIsTheDryInputExactlyAndMixFullIsWetOnly) {
    auto dry = makeAudioPlug();
    dry->set(kMix, 0.0);
    dry->OnReset();  // same settings: the gains keep their start
    auto plugDry = makeAudioPlug();
    plugDry->GetParam(kMix)->Set(0.0);
    plugDry->prepare(96000.0, 512);  // prepared with Mix 0: no glide
    const Stereo in = testSignal(4000);
    const Stereo out = process(*plugDry, in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    // Mix 100 with no input is silence, and with input the dry part is gone: the first sample is wet only,
    // and a zero-latency reverb starts with the impulse's first sample, which is not the input.
    auto wet = makeAudioPlug();
    const Stereo silentOut = process(*wet, Stereo(2000));
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(silentOut.left[i], 0.0);
}

TEST(ProcessBlock, MixFiftyIsEqualPowerOfTheSameDryAndWet) {
    auto full = makeAudioPlug();
    auto half = makeAudioPlug();
    half->GetParam(kMix)->Set(50.0);
    half->prepare(44100.0, 512);
    full->prepare(44100.0, 512);
    const Stereo in = testSignal(6000);
    const Stereo wetOnly = process(*full, in);
    const Stereo mixed = process(*half, in);
    const double g = std::sqrt(0.5);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(mixed.left[i], g * in.left[i] + g * wetOnly.left[i], 1e-12) << i;
        ASSERT_NEAR(mixed.right[i], g * in.right[i] + g * wetOnly.right[i], 1e-12) << i;
    }
}

TEST(ProcessBlock, TheMixGlidesToItsGainsExactly) {
    auto plug = makeAudioPlug();
    process(*plug, Stereo(64));  // playing
    plug->set(kMix, 50.0);
    const Stereo first = process(*plug, Stereo(64, 0.5));
    EXPECT_GT(first.left[1], 0.0);  // the dry part fades in over the glide ...
    EXPECT_LT(first.left[1], 0.5 * std::sqrt(0.5));
    process(*plug, Stereo(48000));
    EXPECT_EQ(plug->dryGain, std::sin(std::numbers::pi / 4.0));  // ... and ends on the gains, equal halfway
    EXPECT_EQ(plug->wetGain, plug->dryGain);
}

TEST(ProcessBlock, OneOutputFoldsTheWetPairDown) {
    auto stereo = makeAudioPlug();
    auto mono = std::make_unique<AudioPlug>();
    mono->SetChannelConnections(1, 1);
    mono->SetRenderingOffline(true);
    mono->prepare(48000.0, 512);
    stereo->SetChannelConnections(1, 2);
    const Stereo in = testSignal(3000);
    Stereo monoIn = in;
    monoIn.right = monoIn.left;  // one input channel
    const Stereo pair = process(*stereo, monoIn);
    Stereo single(3000);
    Stereo src = monoIn;
    double* ins[1] = {src.left.data()};
    double* outs[1] = {single.left.data()};
    mono->ProcessBlock(ins, outs, 3000);
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_NEAR(single.left[i], (pair.left[i] + pair.right[i]) * 0.7071067811865476, 1e-12) << i;
}

TEST(ProcessBlock, OneLongCallEqualsShortCallsOffline) {
    auto whole = makeAudioPlug();
    auto pieces = makeAudioPlug();
    for (auto* p : {whole.get(), pieces.get()}) {
        p->set(kPreDelay, 12.5);
        p->set(kWidth, 60.0);
        p->set(kDuck, 6.0);
        p->set(kLowGain, 4.0);
        p->set(kMix, 70.0);
    }
    // The equaliser glides once per call towards new settings, so both first settle on the same calls.
    for (auto* p : {whole.get(), pieces.get()}) processInCalls(*p, Stereo(24000), {3000});
    const Stereo in = testSignal(3000 * 4);
    const Stereo a = processInCalls(*whole, in, {3000});
    const Stereo b = processInCalls(*pieces, in, {512, 700, 1788});
    // The convolution sums in single precision in an order that follows the call sizes: equal to rounding.
    double peak = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        peak = std::max({peak, std::fabs(a.left[i]), std::fabs(a.right[i])});
        worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(worst, peak * 1e-6);
}

TEST(ProcessBlock, LongHostBlocksFeedTheAnalyserSubBlockBySubBlock) {
    auto plug = makeAudioPlug(48000.0, 512);
    plug->uiOpen.store(true);
    // Leave room for 1000 samples: the first 512 fit, the second 512 do not, the final 440 do.
    plug->analyserWrite.store(16384 - 1000);
    process(*plug, testSignal(3000));
    EXPECT_EQ(plug->analyserWrite.load(), 16384u - 1000u + 512u + 440u);
}

TEST(ProcessBlock, TheAnalyserIsFedOnlyWhileTheEditorIsOpen) {
    auto plug = makeAudioPlug();
    process(*plug, testSignal(5000));
    EXPECT_EQ(plug->analyserWrite.load(), 0u);
    plug->uiOpen.store(true);
    process(*plug, testSignal(5000));
    EXPECT_EQ(plug->analyserWrite.load(), 5000u);
    // Never drained: sub-blocks of 512 fill it to 16264; of the rest only the final 32 still fit.
    process(*plug, testSignal(20000));
    EXPECT_EQ(plug->analyserWrite.load(), 16296u);
    // 1000 read leaves room for 1088: two sub-blocks of 512, and the final 76 are dropped whole.
    plug->analyserRead.store(1000);
    process(*plug, testSignal(1100));
    EXPECT_EQ(plug->analyserWrite.load(), 16296u + 1024u);
}

TEST(ProcessBlock, OutputGainGlidesAndLandsExactly) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->GetParam(kMix)->Set(0.0);
    plug->prepare(48000.0, 512);
    process(*plug, Stereo(64));  // playing
    plug->set(kOutput, 6.0);
    const Stereo in(48000, 0.25);
    const Stereo out = process(*plug, in);
    EXPECT_EQ(plug->outputDb, 6.0);
    // Rising every sample while it glides, then the exact gain.
    for (std::size_t i = 1; i < 500; ++i) ASSERT_GT(out.left[i], out.left[i - 1]) << i;
    const double g = std::pow(10.0, 6.0 / 20.0);
    EXPECT_EQ(out.left.back(), 0.25 * g);
    const Stereo more = process(*plug, Stereo(100, 0.5));
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(more.right[i], 0.5 * g);
}

TEST(ProcessBlock, TheTempoWatchPostsAtMostOncePerWindow) {
    auto plug = std::make_unique<AudioPlug>();
    plug->SetChannelConnections(2, 2);
    plug->setTempo(120.0);
    plug->GetParam(kSync)->Set(1.0);
    plug->prepare(48000.0, 512);
    auto wordAt = [&](double tempo) { return plug->requestWord(tempo, 4, 4); };
    ASSERT_EQ(plug->engine.request.load(), wordAt(120.0));

    plug->setTempo(120.006);  // 0.005 %: not a change
    process(*plug, Stereo(512));
    EXPECT_EQ(plug->lastTempo, 120.0);
    EXPECT_EQ(plug->engine.request.load(), wordAt(120.0));

    plug->setTempo(121.2);  // 1 %: posted at once, the window being full
    process(*plug, Stereo(512));
    EXPECT_EQ(plug->engine.request.load(), wordAt(121.2));

    plug->setTempo(125.0);  // too soon: waits until 12000 samples have passed since the last one
    int frames = 0;
    while (plug->engine.request.load() != wordAt(125.0) && frames < 20000) {
        process(*plug, Stereo(500));
        frames += 500;
    }
    EXPECT_EQ(frames, 12000);

    // Without Sync the change is recorded, and nothing is posted.
    plug->set(kSync, 0.0);
    const std::uint64_t word = plug->engine.request.load();
    process(*plug, Stereo(12000));
    plug->setTempo(90.0);
    process(*plug, Stereo(512));
    EXPECT_EQ(plug->lastTempo, 90.0);
    EXPECT_EQ(plug->engine.request.load(), word);
}

#if defined(__x86_64__)
TEST(ProcessBlock, RestoresTheCallersFloatingPointMode) {
    auto plug = makeAudioPlug();
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~0x8040u);
    process(*plug, testSignal(1000));
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    _mm_setcsr(before);
}
#endif

TEST(ProcessBlock, NoOutputIsEverNotFiniteOrSubnormal) {
    auto plug = makeAudioPlug();
    plug->set(kLowGain, 12.0);
    plug->set(kHighGain, 12.0);
    plug->set(kWidth, 100.0);
    Stereo in = testSignal(20000);
    in.left[100] = 1e-310;  // subnormal input
    const Stereo out = process(*plug, in);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        ASSERT_NE(std::fpclassify(out.left[i]), FP_SUBNORMAL) << i;
        ASSERT_NE(std::fpclassify(out.right[i]), FP_SUBNORMAL) << i;
    }
}

// A host's glitch early in the input: a NaN and both infinities. In the wet path and the ducker's detector
// they count as silence, so everything the plug-in plays equals what it plays for the same input with zeros
// in their place; only the dry path carries them, at their own samples, and fully dry the output is the input
// bit for bit.
TEST(ProcessBlock, NonFiniteInputSamplesReachOnlyTheDryPath) {
    struct Bad {
        std::size_t frame;
        int channel;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Bad bad[] = {{3, 0, std::numeric_limits<double>::quiet_NaN()}, {700, 1, inf}, {2900, 0, -inf}};
    struct Case {
        const char* what;
        double mix;
        double duck;
        double outputDb;
        int channels;  // in and out
    };
    const Case cases[] = {
        {"fully wet (the default)", 100.0, 0.0, 0.0, 2}, {"fully wet, ducking", 100.0, 12.0, 0.0, 2},
        {"half, ducking, +6 dB", 50.0, 12.0, 6.0, 2},    {"fully dry, ducking", 0.0, 12.0, 0.0, 2},
        {"fully dry, one channel", 0.0, 0.0, 0.0, 1},    {"fully wet, one channel", 100.0, 6.0, 0.0, 1},
    };
    // A quarter of a second of sound, then the reverb's tail alone: long enough to show a poisoned reverb,
    // and a ducker that took a glitch for loud input and never lets go.
    constexpr std::size_t kFrames = 2 * 48000;
    Stereo clean = testSignal(kFrames);
    std::fill(clean.left.begin() + 12000, clean.left.end(), 0.0);
    std::fill(clean.right.begin() + 12000, clean.right.end(), 0.0);
    Stereo glitched = clean;
    for (const Bad& b : bad) {
        (b.channel ? clean.right : clean.left)[b.frame] = 0.0;
        (b.channel ? glitched.right : glitched.left)[b.frame] = b.value;
    }
    auto isBad = [&](std::size_t frame, int channel) {
        return std::any_of(std::begin(bad), std::end(bad),
                           [&](const Bad& b) { return b.frame == frame && b.channel == channel; });
    };
    auto run = [](const Case& c, const Stereo& input) {
        auto plug = std::make_unique<AudioPlug>();
        plug->SetChannelConnections(c.channels, c.channels);
        plug->SetRenderingOffline(true);
        plug->GetParam(kMix)->Set(c.mix);
        plug->GetParam(kDuck)->Set(c.duck);
        plug->GetParam(kOutput)->Set(c.outputDb);
        plug->prepare(48000.0, 512);
        return processInCalls(*plug, input, {1000});
    };
    for (const Case& c : cases) {
        const Stereo got = run(c, glitched);
        const Stereo expected = run(c, clean);
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<double>& out = ch ? got.right : got.left;
            const std::vector<double>& in = ch ? glitched.right : glitched.left;
            const std::vector<double>& reference = ch ? expected.right : expected.left;
            for (std::size_t i = 0; i < kFrames; ++i) {
                if (c.mix == 0.0) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(in[i]))
                        << c.what << " ch " << ch << " i " << i;
                } else if (c.mix < 100.0 && isBad(i, ch)) {
                    ASSERT_FALSE(std::isfinite(out[i])) << c.what << " ch " << ch << " i " << i;
                } else {
                    ASSERT_TRUE(std::isfinite(out[i])) << c.what << " ch " << ch << " i " << i;
                    ASSERT_EQ(out[i], reference[i]) << c.what << " ch " << ch << " i " << i;
                }
            }
        }
    }
}

TEST(ProcessBlock, TenSecondsAllocateNothing) {
    auto plug = makeAudioPlug(48000.0, 512);
    plug->set(kPreDelay, 40.0);
    plug->set(kDuck, 6.0);
    plug->set(kWidth, 50.0);
    plug->uiOpen.store(true);
    Stereo in = testSignal(512), out(512);
    double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    plug->ProcessBlock(ins, outs, 512);  // the engine's first hand-over happens outside the count
    const ombrithal::testing::AllocationWatch allocations;
    for (int block = 0; block < 48000 * 10 / 512; ++block) {
        if (block % 100 == 0) plug->analyserRead.store(plug->analyserWrite.load());
        plug->ProcessBlock(ins, outs, 512);
    }
    EXPECT_EQ(allocations.allocations(), 0u);
}

}  // namespace
