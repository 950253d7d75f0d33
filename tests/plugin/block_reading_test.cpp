#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio_fixture.hpp"

namespace {

using ombrithal::testing::makeAudioPlug;
using ombrithal::testing::Stereo;

// The host moves Sync over and over from its own thread while blocks run. The tempo watch and the pre-delay
// both depend on Sync; within one block they must agree: a block that posts a tempo request also delays by
// the note, a block that posts none delays by the free Pre-delay.
TEST(BlockReading, TheTempoWatchAndThePreDelayAgreeOnSyncWithinABlock) {
    constexpr double kRate = 4000.0;  // a tempo window of 1000 samples: every block may post
    constexpr int kBlock = 1000;
    auto plug = makeAudioPlug(kRate, kBlock, false);
    // The reverb itself is not under test: without its render thread nobody acts on the words stored below,
    // and blocks run as fast as they can without outrunning a voice build.
    plug->engine.shutDown();
    // The same word with and without Sync (both decays clamp to the longest), so the request's own reading
    // of Sync cannot tell the two apart; only whether a request was posted can.
    plug->GetParam(kDecay)->Set(0.04);
    const std::uint64_t notPosted = plug->requestWord(30.0, 4, 4);
    plug->GetParam(kDecay)->Set(25.0);
    plug->GetParam(kDecayNote)->Set(13.0);     // 4 bars: 32 s at 30 bpm
    plug->GetParam(kPreDelayNote)->Set(11.0);  // the longest note: over a second at 30 bpm
    plug->GetParam(kPreDelay)->Set(0.0);
    const std::uint64_t posted = plug->requestWord(30.0, 4, 4);
    plug->GetParam(kSync)->Set(1.0);
    ASSERT_EQ(plug->requestWord(30.0, 4, 4), posted);
    ASSERT_EQ(plug->requestWord(31.0, 4, 4), posted);
    ASSERT_NE(posted, notPosted);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> flips{0};
    std::thread host([&] {
        iplug::IParam* sync = plug->GetParam(kSync);
        while (!stop.load(std::memory_order_relaxed)) {
            sync->Set(1.0);
            flips.fetch_add(1, std::memory_order_relaxed);
            sync->Set(0.0);
            flips.fetch_add(1, std::memory_order_relaxed);
        }
    });
    Stereo in(kBlock), out(kBlock);
    double* ins[2] = {in.left.data(), in.right.data()};
    double* outs[2] = {out.left.data(), out.right.data()};
    // Only blocks during which the host's thread was seen moving Sync count: on a loaded machine it may sit
    // waiting for a core for a while.
    int contested = 0, disagreements = 0, withRequest = 0, withoutRequest = 0;
    for (int block = 0; block < 100000 && contested < 3000; ++block) {
        plug->setTempo(block % 2 ? 31.0 : 30.0);
        plug->engine.request.store(notPosted);
        const std::uint64_t flipsBefore = flips.load(std::memory_order_relaxed);
        plug->ProcessBlock(ins, outs, kBlock);
        if (flips.load(std::memory_order_relaxed) < flipsBefore + 2) continue;
        ++contested;
        const bool requested = plug->engine.request.load() == posted;
        const bool noteDelay = plug->preDelay.preDelayMs == 1000.0;
        const bool freeDelay = plug->preDelay.preDelayMs == 0.0;
        (requested ? withRequest : withoutRequest) += 1;
        if (requested ? !noteDelay : !freeDelay) ++disagreements;
    }
    stop.store(true);
    host.join();
    EXPECT_EQ(disagreements, 0) << "of " << contested << " blocks during moves: " << withRequest
                                << " with a request, " << withoutRequest << " without";
    EXPECT_GT(withRequest, 0);
    EXPECT_GT(withoutRequest, 0);
}

}  // namespace
