#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reverb/engine_voice.hpp"
#include "reverb/impulse.hpp"
#include "reverb/render_probe.hpp"
#include "reverb/reverb_engine.hpp"
#include "reverb/tail_length.hpp"
#include "reverb/variant_table.hpp"
#include "support/allocation_watch.hpp"
#include "support/process_probes.hpp"

namespace ombrithal::reverb {

// Reaches into the engine's hand-over state (the engine befriends it).
struct EngineInspector {
    ReverbEngine& engine;

    ReverbEngine::Voice* current() const { return engine.current; }
    ReverbEngine::Voice* outgoing() const { return engine.outgoing; }
    ReverbEngine::Voice* staged() const { return engine.staged; }
    ReverbEngine::Voice* pending() const { return engine.pending.load(std::memory_order_acquire); }
    std::uint64_t inRetireRing() const {
        return engine.retireWrite.load(std::memory_order_acquire) -
               engine.retireRead.load(std::memory_order_acquire);
    }
    int held() const {
        int count = 0;
        for (auto* v = engine.held; v; v = v->nextHeld) ++count;
        return count;
    }
    std::size_t historySize() const { return engine.history.size(); }
    int crossfadeLength() const { return engine.crossfadeLength; }
    int incomingFade() const { return engine.incomingFade; }
    void askForRebuild() { engine.askForRebuild(); }
    bool quitting() const { return engine.quit.load(std::memory_order_acquire); }
};

}  // namespace ombrithal::reverb

namespace {

using namespace std::chrono_literals;
using ombrithal::reverb::EngineInspector;
using ombrithal::reverb::RenderProbe;
using ombrithal::reverb::ReverbEngine;
using ombrithal::testing::AllocationWatch;
using ombrithal::testing::watchedAllocations;
using ombrithal::testing::watchedFrees;
using Voice = ReverbEngine::Voice;

constexpr double kRate = 48000.0;
constexpr double kTolerance = 1e-4;  // float convolution against a double-precision sum

// Short rooms keep the direct reference convolutions cheap; each impulse is longer than the 4096-sample head,
// so every voice has a tail worker. At 48 kHz: row 8 at 0.2 / 0.3 gives 9433 / 14150 samples, row 6 at 0.2
// 10881.
constexpr int kRoom = 8;
constexpr int kOtherRoom = 6;

struct Impulse {
    std::vector<float> left, right;
};

Impulse impulseFor(int row, float scale, double rate = kRate) {
    const auto rendered =
        ombrithal::dsp::renderImpulse(ombrithal::dsp::kReverbVariants[row].params, rate, scale);
    return {std::vector<float>(rendered.left.begin(), rendered.left.end()),
            std::vector<float>(rendered.right.begin(), rendered.right.end())};
}

// Sum over input positions p in [from, to) of h[t - p] x[p]: the response at time t to that stretch of input.
double convolveAt(const std::vector<float>& x, const std::vector<float>& h, std::size_t t,
                  std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min({to, t + 1, x.size()});
    const std::size_t lowest = t + 1 > h.size() ? t + 1 - h.size() : 0;
    double sum = 0.0;
    for (std::size_t p = std::max(from, lowest); p < to; ++p) sum += double(h[t - p]) * double(x[p]);
    return sum;
}

// The ramp of one chunk as the engine must play it: reaches `to` on sample r - 1.
double ramp(double from, double to, int i, int r) { return i < r ? from + (i + 1) * (to - from) / r : to; }

// Holds the render thread at the start of its next build once armed, until released.
struct Gate {
    void pass() {
        if (!armed.exchange(false)) return;
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return entered; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    // Holds again, at the next pass.
    void rearm() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            entered = false;
            open = false;
        }
        armed = true;
    }

    std::atomic<bool> armed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

// One engine with its probe, a record of all input and output, and the audio thread's allocation guard.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        allocationsBefore = watchedAllocations();
        freesBefore = watchedFrees();
        probe.beforeBuild = [this](int, double, bool) { gate.pass(); };
        probe.beforePast = [this](std::uint64_t) { pastGate.pass(); };
        engine.setProbe(&probe);
    }

    void TearDown() override {
        gate.release();  // a test that stopped early must not leave the render thread held
        pastGate.release();
        EXPECT_EQ(allocationsBefore, watchedAllocations()) << "allocation on the audio thread";
        EXPECT_EQ(freesBefore, watchedFrees()) << "free on the audio thread";
        engine.shutDown();
        EXPECT_EQ(0, Voice::alive.load()) << "voices left after shutting down";
    }

    void prepare(int block, int row, float scale, bool waitForTail = true) {
        chunkSize = block;
        engine.prepare(kRate, block, row, scale, waitForTail);
    }

    // One chunk of noise (or silence) through the engine, as the audio thread.
    void chunk(int n, bool silent = false) {
        std::vector<double> in(n), outL(n), outR(n);
        for (double& x : in) x = silent ? 0.0 : noise(rng);
        {
            const AllocationWatch guard;
            engine.processChunk(in.data(), outL.data(), outR.data(), n);
        }
        for (int i = 0; i < n; ++i) {
            input.push_back(static_cast<float>(in[i]));
            left.push_back(outL[i]);
            right.push_back(outR[i]);
        }
    }

    void run(std::size_t samples) {
        for (std::size_t done = 0; done < samples; done += chunkSize) chunk(chunkSize);
    }

    void post(int row, float scale) { engine.post(ReverbEngine::requestWord(row, scale)); }

    bool waitForBuilds(std::uint64_t count) {
        return probe.waitFor([&] { return probe.builds >= count; });
    }

    // Chunks until the current voice changes; returns the history position at which the new one took over.
    std::size_t runUntilPromoted(int limit = 100000) {
        Voice* before = look.current();
        for (int i = 0; i < limit; ++i) {
            const std::size_t at = input.size();
            chunk(chunkSize);
            if (look.current() != before) return at;
        }
        ADD_FAILURE() << "no promotion";
        return input.size();
    }

    // Expects left/right at [from, to) to equal `expected(t, channel)` within the tolerance.
    template <typename Expected>
    void expectOutput(std::size_t from, std::size_t to, Expected expected, std::size_t stride = 1) {
        ASSERT_LE(to, left.size());
        for (std::size_t t = from; t < to; t += stride) {
            ASSERT_NEAR(expected(t, 0), left[t], kTolerance) << "left at " << t << " (from " << from << ")";
            ASSERT_NEAR(expected(t, 1), right[t], kTolerance) << "right at " << t << " (from " << from << ")";
        }
    }

    Gate gate;          // at the start of a build
    Gate pastGate;      // in a build, between reading the history position and computing the past response
    RenderProbe probe;  // both outlive the engine
    ReverbEngine engine;
    EngineInspector look{engine};
    std::vector<float> input;
    std::vector<double> left, right;
    std::mt19937 rng{1234};
    std::uniform_real_distribution<double> noise{-0.5, 0.5};
    int chunkSize = 64;
    std::uint64_t allocationsBefore = 0, freesBefore = 0;
};

// ----- hand-over -----

struct Playing {
    int chunk;
    bool offline;
    friend void PrintTo(const Playing& p, std::ostream* os) {
        *os << p.chunk << (p.offline ? " offline" : " live");
    }
};

class DecayChange : public EngineTest, public ::testing::WithParamInterface<Playing> {};

// After a decay change and its crossfade the engine plays exactly what the new impulse would have produced
// had it run on the whole input from the start: this pins the past response, the catch-up and their indexing.
// During the fade the output is the linear mix of the old and the new response, the two gains summing to 1.
// Offline, however slow the build, the new voice takes over exactly where an instant build would have it: it
// is built from where the request was made, caught up in the chunk that takes it, and promoted at the next.
TEST_P(DecayChange, EndsAsTheNewImpulseOnTheWholeHistory) {
    const int n = GetParam().chunk;
    const bool offline = GetParam().offline;
    prepare(n, kRoom, 0.2f, !offline);
    engine.offline = offline;
    run(24000);  // longer than either impulse
    if (offline) probe.beforePast = [](std::uint64_t) { std::this_thread::sleep_for(30ms); };
    post(kRoom, 0.3f);
    if (!offline) {
        ASSERT_TRUE(waitForBuilds(1));
    }
    const std::size_t asked = input.size();

    const std::size_t promoted = runUntilPromoted();
    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_TRUE(probe.lastWithPast);
    if (offline) {
        EXPECT_EQ(asked + std::size_t(n), promoted);
    } else {
        EXPECT_LE(promoted - asked, std::size_t(2 * n + 256)) << "caught up at once when nothing waited";
    }
    EXPECT_NE(nullptr, look.outgoing());
    const int X = look.crossfadeLength();
    EXPECT_EQ(4800, X);
    const std::size_t fadeChunks = (X + n - 1) / n;
    const std::size_t fadeEnd = promoted + fadeChunks * n;
    run(fadeEnd + 3000 - input.size());
    EXPECT_EQ(nullptr, look.outgoing()) << "old voice retired after the fade";

    const Impulse oldImpulse = impulseFor(kRoom, 0.2f);
    const Impulse newImpulse = impulseFor(kRoom, 0.3f);
    auto old = [&](std::size_t t, int c) {
        return convolveAt(input, c ? oldImpulse.right : oldImpulse.left, t);
    };
    auto fresh = [&](std::size_t t, int c) {
        return convolveAt(input, c ? newImpulse.right : newImpulse.left, t);
    };

    expectOutput(asked, promoted, old);
    expectOutput(
        promoted, fadeEnd,
        [&](std::size_t t, int c) {
            const int k = int(t - promoted) / n;  // chunk within the fade
            const int i = int(t - promoted) % n;
            const int remaining = std::max(X - k * n, 0);
            const double gNew =
                ramp(1.0 - double(remaining) / X, 1.0 - std::max(remaining - n, 0) / double(X), i, n);
            const double gOld = ramp(double(remaining) / X, std::max(remaining - n, 0) / double(X), i, n);
            EXPECT_NEAR(1.0, gNew + gOld, 1e-12);
            return gOld * old(t, c) + gNew * fresh(t, c);
        },
        n == 1 ? 7 : 1);
    expectOutput(fadeEnd, input.size(), fresh);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DecayChange,
                         ::testing::Values(Playing{1, false}, Playing{64, false}, Playing{512, false},
                                           Playing{64, true}, Playing{512, true}));

class CatchUp : public EngineTest, public ::testing::WithParamInterface<int> {};

// A staged voice is fed at most max(256, 4n) samples of history per chunk, never its whole backlog at once,
// and takes over in the first chunk after it is level with the live input.
TEST_P(CatchUp, FeedsAtMostTheBudgetPerChunkThenTakesOver) {
    const int n = GetParam();
    prepare(n, kRoom, 0.2f);
    run(12000);
    pastGate.armed = true;
    post(kRoom, 0.3f);
    ASSERT_TRUE(pastGate.waitEntered());
    run(8192);  // the live input runs ahead of the voice being built
    pastGate.release();
    ASSERT_TRUE(waitForBuilds(1));
    Voice* voice = look.pending();
    ASSERT_NE(nullptr, voice);
    const std::uint64_t budget = std::uint64_t(std::max(256, 4 * n));
    int chunks = 0;
    for (;;) {
        ASSERT_LT(++chunks, 100000);
        const bool level = look.staged() == voice && voice->fed == input.size();
        const std::uint64_t fed = voice->fed;
        const std::uint64_t live = input.size() + std::size_t(n);
        chunk(n);
        if (level) {
            EXPECT_EQ(voice, look.current()) << "not promoted once level";
            break;
        }
        ASSERT_EQ(voice, look.staged()) << "chunk " << chunks;
        ASSERT_EQ(std::min(fed + budget, live), voice->fed) << "chunk " << chunks;
    }
    // 8192 samples behind, gaining budget - n per chunk, then one chunk to take over.
    const std::uint64_t gain = budget - std::uint64_t(n);
    EXPECT_EQ((8192 + gain - 1) / gain + 1, std::uint64_t(chunks));
}

INSTANTIATE_TEST_SUITE_P(Chunks, CatchUp, ::testing::Values(1, 64, 512));

// Another variant starts at once from an empty state while the old voice rings out on silence for its length
// plus 4096 samples; then the old voice is retired and deleted on the render thread.
TEST_F(EngineTest, VariantChangeStartsAtOnceWhileTheOldVoiceRingsOut) {
    prepare(256, kRoom, 0.3f);
    run(20000);
    post(kOtherRoom, 0.2f);
    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_FALSE(probe.lastWithPast);
    const std::size_t switched = input.size();
    chunk(chunkSize);
    ASSERT_EQ(kOtherRoom, look.current()->variant);
    ASSERT_NE(nullptr, look.outgoing());
    const int oldLength = look.outgoing()->length;
    const std::size_t ringOut = std::size_t(oldLength) + 4096;

    // Until the chunk in which it has played its length plus 4096 samples, the old voice stays.
    while (look.outgoing()) {
        EXPECT_LT(input.size() - switched, ringOut);
        chunk(chunkSize);
    }
    EXPECT_GE(input.size() - switched, ringOut);
    EXPECT_TRUE(probe.waitFor([&] { return probe.deleted >= 1; }));
    run(1000);

    const Impulse oldImpulse = impulseFor(kRoom, 0.3f);
    const Impulse newImpulse = impulseFor(kOtherRoom, 0.2f);
    expectOutput(switched, input.size(), [&](std::size_t t, int c) {
        return convolveAt(input, c ? newImpulse.right : newImpulse.left, t, switched) +
               convolveAt(input, c ? oldImpulse.right : oldImpulse.left, t, 0, switched);
    });
}

// Gain of a voice fading in with c samples of its fade left at the start of a chunk, at sample i of it.
double fadeIn(int c, int X, int n, int i) {
    return ramp(1.0 - double(c) / X, 1.0 - std::max(c - n, 0) / double(X), i, n);
}
// Gain of a voice fading out with R of F samples left at the start of a chunk, at sample i of it.
double fadeOut(int R, int F, int n, int i) {
    return R > 0 ? ramp(double(R) / F, std::max(R - n, 0) / double(F), i, n) : 0.0;
}

struct SecondChange {
    int n;
    bool otherVariant;
};

class ChangeDuringAFade : public EngineTest, public ::testing::WithParamInterface<SecondChange> {};

// A voice demoted while it still fades in continues from the level it reached, so two quick changes never
// raise the level: after a decay change it fades out from there on the live input, after a change of variant
// it rings out at that level on silence. The oldest voice is cut from where it stood within min(n, 256)
// samples.
TEST_P(ChangeDuringAFade, DemotedVoiceContinuesFromTheLevelItReached) {
    const auto [n, otherVariant] = GetParam();
    prepare(n, kRoom, 0.2f);
    run(20000);
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    const std::size_t p1 = runUntilPromoted();
    run(std::max(1920 / n, 2) * n - (input.size() - p1));  // part of the 4800 samples of fade
    const int thirdRow = otherVariant ? kOtherRoom : kRoom;
    post(thirdRow, 0.25f);
    ASSERT_TRUE(waitForBuilds(2));
    EXPECT_EQ(!otherVariant, probe.lastWithPast);
    const std::size_t p2 = runUntilPromoted();
    const int X = look.crossfadeLength();
    ASSERT_LT(p2 - p1, std::size_t(X));
    ASSERT_NE(nullptr, look.outgoing());
    const std::size_t end = p2 + 4800 + 1000;
    run(end - input.size());
    if (otherVariant) {
        EXPECT_NE(nullptr, look.outgoing()) << "still ringing out";
    }

    const Impulse a = impulseFor(kRoom, 0.2f), b = impulseFor(kRoom, 0.3f), c = impulseFor(thirdRow, 0.25f);
    auto conv = [&](const Impulse& h, std::size_t t, int ch, std::size_t from = 0,
                    std::size_t to = SIZE_MAX) {
        return convolveAt(input, ch ? h.right : h.left, t, from, to);
    };
    const int reached = int(p2 - p1);  // of X: the second voice's level when the third arrives
    expectOutput(p2, end, [&](std::size_t t, int ch) {
        const int j = int(t - p2) / n;  // chunk since the third voice took over
        const int i = int(t - p2) % n;
        const double gA = j == 0 ? ramp(1.0 - double(reached) / X, 0.0, i, std::min(n, 256)) : 0.0;
        if (otherVariant) {
            // The second voice plays what it had heard before the change, on silence, at its level.
            return gA * conv(a, t, ch) + double(reached) / X * conv(b, t, ch, 0, p2) + conv(c, t, ch, p2);
        }
        const double gB = fadeOut(reached - j * n, X, n, i);
        const double gC = fadeIn(std::max(X - j * n, 0), X, n, i);
        EXPECT_LE(gA + gB + gC, 1.0 + 1e-12);
        return gA * conv(a, t, ch) + gB * conv(b, t, ch) + gC * conv(c, t, ch);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeDuringAFade,
                         ::testing::Values(SecondChange{64, false}, SecondChange{512, false},
                                           SecondChange{512, true}));

// A current voice that fails while it still fades in falls silent from the level it reached, within
// min(n, 256) samples, while the voice it was replacing fades out as before.
TEST_F(EngineTest, VoiceFailingWhileItFadesInFallsFromItsLevel) {
    const int n = 512;
    prepare(n, kRoom, 0.2f);
    run(20000);
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    const std::size_t p1 = runUntilPromoted();
    run(3 * n - (input.size() - p1));
    gate.armed = true;  // the rebuild waits
    look.current()->convolver.failed.store(true);
    const std::size_t failedAt = input.size();
    chunk(n);
    EXPECT_EQ(nullptr, look.current());
    ASSERT_NE(nullptr, look.outgoing());
    ASSERT_TRUE(gate.waitEntered());
    run(5000);

    const int X = look.crossfadeLength();
    const int reached = int(failedAt - p1);
    const Impulse a = impulseFor(kRoom, 0.2f), b = impulseFor(kRoom, 0.3f);
    expectOutput(failedAt, input.size(), [&](std::size_t t, int ch) {
        const int j = int(t - failedAt) / n;
        const int i = int(t - failedAt) % n;
        const double gA = fadeOut(X - reached - j * n, X, n, i);
        const double gB = j == 0 ? ramp(double(reached) / X, 0.0, i, std::min(n, 256)) : 0.0;
        return gA * convolveAt(input, ch ? a.right : a.left, t) +
               gB * convolveAt(input, ch ? b.right : b.left, t);
    });
    gate.release();
}

// Once the history ring has wrapped, a decay change still ends as the new impulse on the whole input: the
// past response and the catch-up read the ring through its mask.
TEST_F(EngineTest, DecayChangeAfterTheHistoryWrapped) {
    const double rate = 8000.0;
    chunkSize = 256;
    engine.prepare(rate, chunkSize, kRoom, 0.2, true);
    run(look.historySize() + 5000);
    ASSERT_GT(input.size(), look.historySize());
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    ASSERT_TRUE(probe.lastWithPast);
    const std::size_t promoted = runUntilPromoted();
    const std::size_t fadeEnd = promoted + (std::size_t(look.crossfadeLength()) + 255) / 256 * 256;
    run(fadeEnd + 3000 - input.size());
    const Impulse h = impulseFor(kRoom, 0.3f, rate);
    expectOutput(fadeEnd, input.size(),
                 [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t); });
}

// A staged voice that owes tail frames is not promoted, even once level with the live input, until its debt
// is paid.
TEST_F(EngineTest, StagedVoiceWaitsForItsTailDebtToClear) {
    prepare(64, kRoom, 0.2f, false);
    run(12000);
    pastGate.armed = true;
    post(kRoom, 0.3f);
    ASSERT_TRUE(pastGate.waitEntered());
    run(8192);  // the audio thread runs ahead of the voice being built
    pastGate.release();
    ASSERT_TRUE(waitForBuilds(1));
    Voice* voice = look.pending();
    ASSERT_NE(nullptr, voice);
    voice->convolver.holdTail(true);
    // Catching up 8192 samples at a net 192 per chunk uses up the 4096 frames of lead the tail starts with.
    run(64 * 80);
    ASSERT_EQ(voice, look.staged()) << "promoted while owing tail frames";
    EXPECT_EQ(input.size(), voice->fed) << "level with the live input";
    EXPECT_GT(voice->convolver.tailDebt, 0u);
    voice->convolver.holdTail(false);
    bool promoted = false;
    for (int i = 0; i < 1000000 && !promoted; ++i) {
        chunk(chunkSize);
        promoted = look.current() == voice;
        if (!promoted) std::this_thread::yield();
    }
    EXPECT_TRUE(promoted);
}

struct Behind {
    const char* name;
    bool beyondTheWholeHistory;  // else beyond the history less the voice's length
    friend void PrintTo(const Behind& b, std::ostream* os) { *os << b.name; }
};

class FallenBehind : public EngineTest, public ::testing::WithParamInterface<Behind> {};

// A staged voice is dropped and rebuilt without a past once the live input has run so far ahead that the
// history no longer holds what it was built from: beyond the whole history, or far enough that the slice its
// past response was computed from (its length before its start) was being overwritten while the render
// thread read it.
TEST_P(FallenBehind, StagedVoiceIsRebuiltWithoutAPast) {
    chunkSize = 512;
    const double rate = 8000.0;
    engine.prepare(rate, chunkSize, kRoom, 0.2, false);
    const std::size_t size = look.historySize();
    ASSERT_EQ(262144u, size);
    const std::size_t length = impulseFor(kRoom, 0.3f, rate).left.size();
    const std::size_t behind = GetParam().beyondTheWholeHistory ? size + 1024 : size - length / 2;
    pastGate.armed = true;
    post(kRoom, 0.3f);
    ASSERT_TRUE(pastGate.waitEntered());
    run(behind -
        chunkSize);  // the chunk that takes the voice over brings it to `behind` (give or take a chunk)
    pastGate.release();
    ASSERT_TRUE(waitForBuilds(1));
    Voice* playing = look.current();
    ASSERT_NE(nullptr, look.pending());
    ASSERT_EQ(0u, look.pending()->start);
    chunk(chunkSize);
    ASSERT_GE(input.size(), behind);
    ASSERT_LT(input.size(), GetParam().beyondTheWholeHistory ? SIZE_MAX : size);
    EXPECT_EQ(nullptr, look.staged());
    EXPECT_EQ(playing, look.current());
    ASSERT_TRUE(waitForBuilds(2));
    EXPECT_FALSE(probe.lastWithPast);
    EXPECT_EQ(0.3f, float(probe.lastScale));
}

INSTANTIATE_TEST_SUITE_P(Cases, FallenBehind,
                         ::testing::Values(Behind{"beyond the whole history", true},
                                           Behind{"its past slice overwritten", false}),
                         [](const auto& info) {
                             return info.param.beyondTheWholeHistory ? "Whole" : "PastSlice";
                         });

// Before prepare there is nothing to play; afterwards a chunk longer than the block is played in pieces, with
// the same result as chunks of the block size.
TEST_F(EngineTest, UnpreparedEngineIsSilentAndLongChunksArePlayedInPieces) {
    std::vector<double> in(300, 0.25), outL(300, 1.0), outR(300, 1.0);
    engine.processChunk(in.data(), outL.data(), outR.data(), 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(0.0, std::fabs(outL[i]) + std::fabs(outR[i]));

    prepare(64, kRoom, 0.2f);
    for (int k = 0; k < 40; ++k) chunk(64 * 3 + 17);
    const Impulse h = impulseFor(kRoom, 0.2f);
    expectOutput(
        0, input.size(), [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t); }, 3);
}

TEST_F(EngineTest, WithoutVoicesTheOutputIsSilent) {
    prepare(64, kRoom, 0.2f);
    run(2000);
    gate.armed = true;  // the rebuild waits
    look.current()->convolver.failed.store(true);
    chunk(64);
    EXPECT_EQ(nullptr, look.current());
    ASSERT_TRUE(gate.waitEntered());
    const std::size_t silentFrom = input.size();
    run(4096);
    for (std::size_t t = silentFrom; t < input.size(); ++t)
        ASSERT_EQ(0.0, std::fabs(left[t]) + std::fabs(right[t]));
    gate.release();
}

// ----- failures -----

// A failed current voice falls silent within 256 samples from where it stood, is retired, and a rebuild of
// the same request (without a past) takes over at full level at once.
TEST_F(EngineTest, FailedCurrentVoiceRampsOutAndIsRebuilt) {
    prepare(512, kRoom, 0.2f);
    // A failed convolver no longer waits for its tail, so the chunk that fails must find its tail frames
    // already there, however late the worker: the wait for the chunk before (up to 16896 = 4096 + 6.25
    // blocks of 2048) made the worker finish its seventh block, which covers the failing chunk too.
    run(16896);
    look.current()->convolver.holdTail(true);
    look.current()->convolver.failed.store(true);
    const std::size_t failedAt = input.size();
    chunk(512);
    EXPECT_EQ(nullptr, look.current());
    const Impulse h = impulseFor(kRoom, 0.2f);
    expectOutput(failedAt, failedAt + 512, [&](std::size_t t, int c) {
        return ramp(1.0, 0.0, int(t - failedAt), 256) * convolveAt(input, c ? h.right : h.left, t);
    });

    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_FALSE(probe.lastWithPast);
    EXPECT_EQ(kRoom, probe.lastVariant);
    EXPECT_EQ(0.2f, float(probe.lastScale));
    const std::size_t rebuilt = input.size();
    chunk(512);
    ASSERT_NE(nullptr, look.current());
    run(2000);
    expectOutput(rebuilt, input.size(),
                 [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t, rebuilt); });
}

// A staged voice that fails is dropped and rebuilt while the current one keeps playing unchanged.
TEST_F(EngineTest, FailedStagedVoiceLeavesTheCurrentOnePlaying) {
    prepare(64, kRoom, 0.2f);
    run(12000);
    Voice* playing = look.current();
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    chunk(64);
    ASSERT_NE(nullptr, look.staged());
    gate.armed = true;  // the rebuild waits while the current voice plays on
    look.staged()->convolver.failed.store(true);
    const std::size_t failedAt = input.size();
    chunk(64);
    EXPECT_EQ(nullptr, look.staged());
    ASSERT_TRUE(gate.waitEntered());
    run(3000);
    EXPECT_EQ(playing, look.current());
    const Impulse h = impulseFor(kRoom, 0.2f);
    expectOutput(failedAt, input.size(),
                 [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t); });
    gate.release();
    ASSERT_TRUE(waitForBuilds(2));
    EXPECT_FALSE(probe.lastWithPast) << "a rebuild starts without a past";
    EXPECT_EQ(0.3f, float(probe.lastScale));
}

// A build that throws, whatever it throws, leaves the render thread alive; it retries the same request at
// its next wake-up.
TEST_F(EngineTest, BuildExceptionIsRetried) {
    struct NotAStandardException {};
    std::atomic<int> throwsLeft{0};
    probe.beforeBuild = [&](int, double, bool) {
        const int left = throwsLeft.fetch_sub(1);
        if (left == 2) throw std::runtime_error("injected");
        if (left == 1) throw NotAStandardException{};
    };  // set before the render thread starts
    prepare(64, kRoom, 0.2f);
    throwsLeft = 2;
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_EQ(2u, probe.failures);
    EXPECT_EQ(0.3f, float(probe.lastScale));
    EXPECT_TRUE(probe.lastWithPast);
}

// With the render thread kept from deleting, more voices are retired than the ring holds: none is deleted on
// the audio thread, none is lost, and all are deleted once the ring drains.
TEST_F(EngineTest, FullRetireRingLeaksNothing) {
    prepare(64, kRoom, 0.2f);
    probe.keepRetired = true;
    for (int k = 0; k < 11; ++k) {
        post(k % 2 ? kRoom : kOtherRoom, 0.2f);
        ASSERT_TRUE(waitForBuilds(k + 1));
        chunk(64);  // promoted at once; the voice before the previous one is retired
    }
    EXPECT_EQ(8u, look.inRetireRing());
    EXPECT_EQ(2, look.held());
    EXPECT_EQ(12, Voice::alive.load());
    EXPECT_EQ(0u, probe.deleted);

    probe.keepRetired = false;
    dispatch_semaphore_signal(engine.wake);
    EXPECT_TRUE(probe.waitFor([&] { return probe.deleted >= 8; }));
    chunk(64);  // the held voices move into the ring
    EXPECT_TRUE(probe.waitFor([&] { return probe.deleted >= 10; }));
    EXPECT_EQ(0, look.held());
    EXPECT_EQ(2, Voice::alive.load());
}

// ----- offline rendering -----

// How an offline render is disturbed: builds slowed down, and two words posted at one point either with the
// render thread seeing only the second or after it has built the first.
struct Disturbance {
    bool slowBuilds;
    bool firstOfTwoWordsBuilt;
};

// An offline render of noise with requests between chunks: decay changes, a variant change, two words at once
// and a voice that fails. Returns both channels, chunk by chunk. `beforeRendering` runs on the calling thread
// once the engine is prepared.
std::vector<double> renderOffline(const Disturbance& disturbance,
                                  const std::function<void()>& beforeRendering = {}) {
    constexpr int kChunk = 64;
    constexpr int kChunks = 700;
    RenderProbe probe;
    auto slow = [&] {
        if (disturbance.slowBuilds) std::this_thread::sleep_for(20ms);
    };
    probe.beforeBuild = [&](int, double, bool) { slow(); };
    probe.beforePast = [&](std::uint64_t) { slow(); };
    ReverbEngine engine;
    engine.setProbe(&probe);
    engine.prepare(kRate, kChunk, kRoom, 0.2, false);
    if (beforeRendering) beforeRendering();
    EngineInspector look{engine};
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    std::vector<double> in(kChunk), left(kChunk), right(kChunk), out;
    auto post = [&](int row, float scale) { engine.post(ReverbEngine::requestWord(row, scale)); };
    for (int k = 0; k < kChunks; ++k) {
        switch (k) {
            case 100:
                post(kRoom, 0.3f);
                break;
            case 250:
                post(kOtherRoom, 0.2f);
                break;
            case 400: {
                std::uint64_t built = 0;
                probe.waitFor([&] { return built = probe.builds, true; });
                post(kOtherRoom, 0.25f);
                if (disturbance.firstOfTwoWordsBuilt) {
                    EXPECT_TRUE(probe.waitFor([&] { return probe.builds > built; }));
                }
                post(kRoom, 0.25f);
                break;
            }
            case 500:
                look.current()->convolver.failed.store(true);
                break;
            case 600:
                post(kRoom, 0.35f);
                break;
            default:
                break;
        }
        for (double& x : in) x = noise(rng);
        engine.offline = true;
        engine.processChunk(in.data(), left.data(), right.data(), kChunk);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    engine.shutDown();
    return out;
}

// An offline render does not depend on how fast voices are built: slowed builds, and a replaced word that
// the render thread did or did not get to build, give the same output to the bit.
TEST(OfflineRender, IsTheSameHoweverFastVoicesAreBuilt) {
    const std::vector<double> reference = renderOffline({false, false});
    for (const Disturbance d :
         {Disturbance{true, false}, Disturbance{false, true}, Disturbance{true, true}}) {
        SCOPED_TRACE(testing::Message() << "slow builds " << d.slowBuilds << ", first of two words built "
                                        << d.firstOfTwoWordsBuilt);
        const std::vector<double> again = renderOffline(d);
        ASSERT_EQ(reference.size(), again.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < again.size(); ++i) differing += reference[i] != again[i];
        EXPECT_EQ(0u, differing);
    }
    EXPECT_EQ(0, Voice::alive.load());
}

// A host may render offline from a real-time thread with all the plug-in's threads on the same processor. The
// audio thread then waits for the render thread and the tail workers without keeping them off that processor:
// the render ends, and exactly as it does anywhere else.
TEST(OfflineRender, FromARealTimeThreadSharingOneProcessorWithTheEngine) {
    const std::vector<double> reference = renderOffline({false, false});
    const std::size_t bytes = reference.size() * sizeof(double);
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, shared);
    constexpr int kNoRealTime = 77;
    // A child process, so that a render that never ends can be ended.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        int cpu = 0;
        while (!CPU_ISSET(cpu, &allowed)) ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        // Threads started from here on (the render thread, the tail workers) inherit the one processor.
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
        bool realTime = true;
        const std::vector<double> pinned = renderOffline({false, false}, [&] {
            // Above the tail workers' own real-time priority, as a host's render thread would be.
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 40;
            realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        });
        if (!realTime) _exit(kNoRealTime);
        if (pinned.size() != reference.size()) _exit(3);
        std::memcpy(shared, pinned.data(), bytes);
        _exit(0);
    }
    // The render takes a second here, and twenty or more under ThreadSanitizer on a busy machine; one that never
    // ends is the fault.
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        munmap(shared, bytes);
        FAIL() << "the offline render from a real-time thread on one processor did not end within 300 s";
    }
    const std::vector<double> pinned(static_cast<const double*>(shared),
                                     static_cast<const double*>(shared) + reference.size());
    munmap(shared, bytes);
    ASSERT_TRUE(WIFEXITED(status)) << "the render ended with signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kNoRealTime) GTEST_SKIP() << "real-time scheduling (SCHED_FIFO) refused here";
    ASSERT_EQ(0, WEXITSTATUS(status));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pinned.size(); ++i) differing += reference[i] != pinned[i];
    EXPECT_EQ(0u, differing);
}

// A build that never ends holds an offline render only up to the limit; then the engine carries on as in real
// time with the voice it has (without holding again for the same word), and takes the new one when it comes.
TEST_F(EngineTest, OfflineHoldEndsAtItsLimit) {
    engine.offlineHoldLimit = 20ms;
    prepare(64, kRoom, 0.2f, false);
    engine.offline = true;
    run(2000);
    Voice* playing = look.current();
    gate.armed = true;
    post(kRoom, 0.3f);
    const std::size_t asked = input.size();
    chunk(64);
    ASSERT_TRUE(gate.waitEntered());
    run(640);
    EXPECT_EQ(playing, look.current());
    const Impulse h = impulseFor(kRoom, 0.2f);
    expectOutput(asked, input.size(),
                 [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t); });
    gate.release();
    runUntilPromoted();
    EXPECT_EQ(0.3f, float(look.current()->scale));
}

// ----- the render thread and its requests -----

TEST_F(EngineTest, TheWordAlreadyBuiltBuildsNothing) {
    prepare(64, kRoom, 0.2f);
    post(kRoom, 0.2f);
    engine.post(ReverbEngine::requestWord(kRoom, 0.2f));
    // A request below the clamp lands on the same float as the clamped scale prepare built.
    engine.prepare(kRate, 64, kRoom, 0.01, true);
    post(kRoom, 0.01f);
    EXPECT_TRUE(probe.waitForPasses(3));
    EXPECT_EQ(0u, probe.builds);
    EXPECT_EQ(0u, probe.failures);
}

TEST_F(EngineTest, WhatIsBuiltFollowsTheRequest) {
    struct Case {
        const char* name;
        int row;
        float scale;
        bool rebuild;
        bool withPast;
    };
    const Case cases[] = {
        {"decay only", kRoom, 0.3f, false, true},
        {"another variant", kOtherRoom, 0.2f, false, false},
        {"rebuild of the same word", kRoom, 0.2f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(64, kRoom, 0.2f);
        const std::uint64_t before = probe.builds;
        if (c.rebuild) {
            look.askForRebuild();
        } else {
            post(c.row, c.scale);
        }
        ASSERT_TRUE(waitForBuilds(before + 1));
        EXPECT_EQ(c.withPast, probe.lastWithPast);
        EXPECT_EQ(c.row, probe.lastVariant);
        EXPECT_EQ(c.scale, float(probe.lastScale));
        chunk(64);
        const Voice* taken = c.withPast ? look.staged() : look.current();
        ASSERT_NE(nullptr, taken);
        EXPECT_EQ(c.withPast, !taken->pastLeft.empty());
        EXPECT_EQ(c.withPast ? std::size_t(taken->length) : 0u, taken->pastRight.size());
    }
}

// Three words posted while a build runs lead to exactly one further build, for the last of them, once the
// audio thread has taken the voice that was being built.
TEST_F(EngineTest, QuickWordsDuringABuildGiveOneMoreBuildForTheLast) {
    prepare(64, kRoom, 0.2f);
    gate.armed = true;
    post(kRoom, 0.3f);
    ASSERT_TRUE(gate.waitEntered());
    post(kRoom, 0.4f);
    post(kOtherRoom, 0.5f);
    post(kRoom, 0.35f);
    gate.release();

    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_EQ(0.3f, float(probe.lastScale));
    EXPECT_TRUE(probe.waitForPasses(2));
    EXPECT_EQ(1u, probe.builds) << "built again before the last voice was taken";
    chunk(64);
    ASSERT_TRUE(waitForBuilds(2));
    EXPECT_EQ(kRoom, probe.lastVariant);
    EXPECT_EQ(0.35f, float(probe.lastScale));
    chunk(64);
    EXPECT_TRUE(probe.waitForPasses(3));
    EXPECT_EQ(2u, probe.builds);
}

// The render thread also wakes on its own: a word stored without a signal is still served.
TEST_F(EngineTest, AWordStoredWithoutASignalIsServed) {
    prepare(64, kRoom, 0.2f);
    engine.request.store(ReverbEngine::requestWord(kRoom, 0.3f), std::memory_order_release);
    ASSERT_TRUE(waitForBuilds(1)) << "a render thread that sleeps until signalled never serves it";
    EXPECT_EQ(0.3f, float(probe.lastScale));
}

// A word posted while prepare builds the first voice is not overwritten by prepare's own word.
TEST_F(EngineTest, AWordPostedDuringPrepareSurvives) {
    bool posted = false;
    probe.beforeBuild = [&](int, double, bool) {
        if (posted) return;
        posted = true;
        post(kOtherRoom, 0.2f);
    };
    prepare(64, kRoom, 0.2f);
    EXPECT_EQ(ReverbEngine::requestWord(kOtherRoom, 0.2f), engine.request.load());
    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_EQ(kOtherRoom, probe.lastVariant);
}

// A word posted while prepare waits for the render thread to end is not overwritten either; the build the
// render thread was in is abandoned, not finished.
TEST_F(EngineTest, AWordPostedWhilePrepareShutsDownSurvives) {
    prepare(64, kRoom, 0.2f);
    gate.armed = true;
    post(kRoom, 0.3f);
    ASSERT_TRUE(gate.waitEntered());  // the render thread is in a build
    std::thread preparer([&] { engine.prepare(kRate, 64, kRoom, 0.2, true); });
    while (!look.quitting()) std::this_thread::yield();  // prepare is waiting for the render thread
    post(kOtherRoom, 0.2f);
    gate.release();
    preparer.join();
    EXPECT_EQ(ReverbEngine::requestWord(kOtherRoom, 0.2f), engine.request.load());
    ASSERT_TRUE(waitForBuilds(1));
    EXPECT_EQ(1u, probe.abandoned);
    EXPECT_EQ(kOtherRoom, probe.lastVariant);
    EXPECT_FALSE(probe.lastWithPast);
}

// Closing abandons a build wherever it stands instead of waiting for the rest of it: held at its start or
// before its past response and let go once the engine is closing, the build goes no further and publishes
// nothing.
TEST_F(EngineTest, ClosingAbandonsTheBuildInProgress) {
    for (Gate* held : {&gate, &pastGate}) {
        SCOPED_TRACE(held == &gate ? "at its start" : "before its past response");
        prepare(64, kRoom, 0.2f);
        run(2000);
        std::uint64_t builds = 0, abandoned = 0;
        probe.waitFor([&] { return builds = probe.builds, abandoned = probe.abandoned, true; });
        held->armed = true;
        post(kRoom, 0.3f);
        ASSERT_TRUE(held->waitEntered());
        std::thread closer([&] { engine.shutDown(); });
        while (!look.quitting()) std::this_thread::yield();
        held->release();
        closer.join();
        EXPECT_TRUE(
            probe.waitFor([&] { return probe.abandoned == abandoned + 1 && probe.builds == builds; }, 0ms));
        EXPECT_EQ(0, Voice::alive.load());
    }
}

// A close seen at any look of a build ends the build there: wherever the build stands (its buffers coming
// into use, the copies between its steps, the convolver's set-up, the past response), the look that sees the
// close is its last, and the build publishes nothing and leaks nothing.
TEST_F(EngineTest, ClosingAtAnyLookEndsTheBuildThere) {
    // Shared with the probe, which outlives this body.
    struct Looks {
        std::atomic<int> seen{0}, holdAt{0};
        Gate held;
    };
    auto looks = std::make_shared<Looks>();
    probe.atLook = [looks] {
        if (++looks->seen == looks->holdAt) looks->held.pass();
    };
    // The looks of a whole build with its past response, the second one: the first also plans transforms.
    for (int turn = 0; turn < 2; ++turn) {
        prepare(64, kRoom, 0.2f);
        looks->seen = 0;
        post(kRoom, 0.3f);
        ASSERT_TRUE(waitForBuilds(turn + 1));
        ASSERT_TRUE(probe.lastWithPast);
    }
    const int whole = looks->seen;
    // Looks spread over the whole build, the last included: every one takes a build and a close.
    std::vector<int> stops;
    for (int k = 1; k < whole; k += std::max(1, whole / 8)) stops.push_back(k);
    stops.push_back(whole);
    for (const int k : stops) {
        SCOPED_TRACE(k);
        prepare(64, kRoom, 0.2f);
        std::uint64_t builds = 0, abandoned = 0;
        probe.waitFor([&] { return builds = probe.builds, abandoned = probe.abandoned, true; });
        looks->seen = 0;
        looks->holdAt = k;
        looks->held.rearm();
        post(kRoom, 0.3f);
        EXPECT_TRUE(looks->held.waitEntered());
        std::thread closer([&] { engine.shutDown(); });
        while (!look.quitting()) std::this_thread::yield();
        looks->held.release();
        closer.join();
        looks->holdAt = 0;
        EXPECT_EQ(k, looks->seen.load());
        EXPECT_TRUE(
            probe.waitFor([&] { return probe.abandoned == abandoned + 1 && probe.builds == builds; }, 0ms));
        EXPECT_EQ(0, Voice::alive.load());
    }
}

// A build brings fresh memory into use a stretch at a time, with a look at the stop request before each: the
// impulse's buffers, its copy for the convolver, the convolver's set-up and the past response. First touching
// memory takes several milliseconds per megabyte on some machines; between two looks only a small part of the
// impulse's pages come into use.
TEST_F(EngineTest, ABuildLooksAtTheStopBetweenStretchesOfFreshMemory) {
    if (!ombrithal::testing::countFirstTouches()) GTEST_SKIP() << "a sanitizer's allocator touches in bulk";
    constexpr int kLongRoom = 2;
    constexpr float kScale = 4.0f;
    // The first voice plans every transform the next one uses: planning happens once per process, under the
    // planner's own time limit.
    prepare(64, kLongRoom, kScale * 1.01f);
    run(2000);
    // Shared with the probe, which outlives this body; written on the render thread, read here once the voice
    // is published.
    struct Stretches {
        std::uint64_t last = 0, most = 0;
        bool started = false;
    };
    auto stretches = std::make_shared<Stretches>();
    const auto stretchEnds = [stretches] {
        const std::uint64_t now = ombrithal::testing::pagesFirstTouched();
        if (stretches->started) stretches->most = std::max(stretches->most, now - stretches->last);
        stretches->started = true;
        stretches->last = now;
    };
    probe.beforeBuild = [stretchEnds](int, double, bool) { stretchEnds(); };
    probe.atLook = stretchEnds;
    post(kLongRoom, kScale);
    ASSERT_TRUE(waitForBuilds(1));
    ASSERT_TRUE(probe.lastWithPast);
    const auto length =
        ombrithal::dsp::impulseLength(ombrithal::dsp::kReverbVariants[kLongRoom].params, kRate, kScale);
    const auto impulsePages =
        static_cast<std::size_t>(length.total) * sizeof(float) / static_cast<std::size_t>(getpagesize());
    EXPECT_LE(stretches->most, impulsePages / 4);
}

// Preparing again starts clean: no fade or rebuild left from before; the first voice plays at full level on
// the new history.
TEST_F(EngineTest, PrepareAgainForgetsTheHandOver) {
    prepare(64, kRoom, 0.2f);
    run(12000);
    post(kRoom, 0.3f);
    ASSERT_TRUE(waitForBuilds(1));
    runUntilPromoted();
    ASSERT_GT(look.incomingFade(), 0);
    ASSERT_NE(nullptr, look.outgoing());

    const std::uint64_t buildsBefore = probe.builds;
    prepare(64, kOtherRoom, 0.2f);
    EXPECT_EQ(nullptr, look.outgoing());
    EXPECT_EQ(0, look.incomingFade());
    const std::size_t restart = input.size();
    run(6000);
    const Impulse h = impulseFor(kOtherRoom, 0.2f);
    expectOutput(restart, input.size(),
                 [&](std::size_t t, int c) { return convolveAt(input, c ? h.right : h.left, t, restart); });
    EXPECT_TRUE(probe.waitForPasses(2));
    EXPECT_EQ(buildsBefore, probe.builds);
}

TEST_F(EngineTest, HistoryCoversEightSecondsBeyondTheLongestImpulse) {
    const struct {
        double rate;
        std::size_t size;
    } cases[] = {{44100.0, 2097152}, {48000.0, 2097152}, {96000.0, 4194304}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        engine.prepare(c.rate, 256, kRoom, 0.2, false);
        EXPECT_EQ(c.size, look.historySize());
        EXPECT_EQ(std::lround(0.1 * c.rate), look.crossfadeLength());
    }
}

// Shutting down with a voice in every slot (current, outgoing, staged, pending, the retire ring and beyond)
// deletes them all and joins every worker.
TEST_F(EngineTest, ShutDownWithEverySlotFilledLeavesNothing) {
    prepare(64, kRoom, 0.2f);
    probe.keepRetired = true;
    std::uint64_t builds = 0;
    for (int k = 0; k < 11; ++k) {
        post(k % 2 ? kRoom : kOtherRoom, 0.2f);
        ASSERT_TRUE(waitForBuilds(++builds));
        chunk(64);
    }
    post(kOtherRoom, 0.3f);  // the current voice is row 6 after an odd count: a decay change gets staged
    ASSERT_TRUE(waitForBuilds(++builds));
    chunk(64);
    ASSERT_NE(nullptr, look.staged());
    post(kOtherRoom, 0.4f);
    ASSERT_TRUE(waitForBuilds(++builds));
    ASSERT_NE(nullptr, look.pending());
    ASSERT_NE(nullptr, look.outgoing());
    EXPECT_EQ(8u, look.inRetireRing());
    EXPECT_GT(look.held(), 0);
    engine.shutDown();
    EXPECT_EQ(0, Voice::alive.load());
}

// Posters on three threads while the audio thread plays: the last word stored is what ends up playing.
TEST_F(EngineTest, ConcurrentPostersEndWithTheLastWord) {
    prepare(128, kRoom, 0.2f, false);
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p) {
        posters.emplace_back([&, p] {
            std::mt19937 local(p);
            while (!stop.load()) {
                const int row = local() % 2 ? kRoom : kOtherRoom;
                post(row, 0.2f + 0.01f * float(local() % 10));
                std::this_thread::yield();
            }
        });
    }
    run(48000);
    stop = true;
    for (auto& t : posters) t.join();
    post(kOtherRoom, 0.27f);
    // Play until that word is what the current voice was built for.
    for (int i = 0; i < 100000; ++i) {
        const Voice* v = look.current();
        if (v && v->variant == kOtherRoom && float(v->scale) == 0.27f && !look.staged() && !look.pending())
            break;
        chunk(128);
        if (i % 16 == 0) probe.waitForPasses(1, 50ms);
    }
    ASSERT_NE(nullptr, look.current());
    EXPECT_EQ(kOtherRoom, look.current()->variant);
    EXPECT_EQ(0.27f, float(look.current()->scale));
}

}  // namespace
