#include "reverb/two_stage_convolver.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "../platform/wdl/reference_convolution.hpp"
#include "support/allocation_watch.hpp"
#include "support/process_probes.hpp"

namespace ombrithal::reverb {
namespace {

using namespace std::chrono_literals;
using ombrithal::testing::threadCount;

using ombrithal::testing::AllocationWatch;
using testing::burstThenSpikes;
using testing::directConvolution;
using testing::randomSignal;
using testing::relativeError;

constexpr int kHeadSize = 2048;
constexpr int kHeadParam = 1024;
constexpr double kTolerance = 2e-5;

// A decaying random stereo impulse, like a reverb's.
WDL_ImpulseBuffer stereoImpulse(int length, unsigned seed, double sampleRate = 48000.0) {
    WDL_ImpulseBuffer impulse;
    impulse.samplerate = sampleRate;
    impulse.SetNumChannels(2);
    impulse.SetLength(length);
    for (int c = 0; c < 2; ++c) {
        const auto noise = randomSignal(std::size_t(length), seed + unsigned(c));
        for (int i = 0; i < length; ++i)
            impulse.Channel(c)[i] = noise[std::size_t(i)] * float(std::exp(-i / 60000.0));
    }
    return impulse;
}

std::vector<float> channelOf(const WDL_ImpulseBuffer& impulse, int c) {
    return {impulse.Channel(c), impulse.Channel(c) + impulse.GetLength()};
}

struct Output {
    std::vector<float> left, right;
};

// Processes input in chunks of the given sizes (cycled).
Output run(TwoStageConvolver& convolver, std::vector<float> input, const std::vector<int>& chunks,
           std::size_t begin = 0, std::size_t end = SIZE_MAX) {
    end = std::min(end, input.size());
    Output out{std::vector<float>(end - begin), std::vector<float>(end - begin)};
    std::size_t at = begin;
    for (std::size_t k = 0; at < end; ++k) {
        const int n = int(std::min<std::size_t>(std::size_t(chunks[k % chunks.size()]), end - at));
        convolver.process(input.data() + at, out.left.data() + (at - begin), out.right.data() + (at - begin),
                          n);
        at += std::size_t(n);
    }
    return out;
}

std::vector<int> randomChunks(int largest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, largest);
    std::vector<int> chunks(257);
    for (auto& c : chunks) c = size(random);
    return chunks;
}

struct ImpulseCase {
    int length;
    std::size_t dense;  // dense noise at the start of the input, sparse spikes after
};

class EqualsDirectConvolution : public ::testing::TestWithParam<ImpulseCase> {};

// Waiting for the tail, the output is the convolution with the whole impulse, head and tail lined up, for any
// chunk sizes.
TEST_P(EqualsDirectConvolution, ForEveryChunkPattern) {
    const ImpulseCase c = GetParam();
    const WDL_ImpulseBuffer impulse = stereoImpulse(c.length, 3);
    const std::size_t length = std::size_t(c.length) + 6000;
    const auto input = burstThenSpikes(length, c.dense, 400, 17);
    const auto left = directConvolution(input, channelOf(impulse, 0), length);
    const auto right = directConvolution(input, channelOf(impulse, 1), length);

    const std::vector<std::vector<int>> patterns = {{1}, {64}, {512}, randomChunks(512, 5)};
    for (const auto& chunks : patterns) {
        TwoStageConvolver convolver;
        WDL_ImpulseBuffer copy = impulse;
        convolver.prepare(copy, kHeadSize, kHeadParam, 512, true);
        EXPECT_EQ(convolver.hasWorker(), c.length > 2 * kHeadSize);
        const Output out = run(convolver, input, chunks);
        EXPECT_LT(relativeError(left, out.left), kTolerance) << "chunks of " << chunks.front();
        EXPECT_LT(relativeError(right, out.right), kTolerance) << "chunks of " << chunks.front();
        EXPECT_EQ(convolver.tailDebt, 0u);
        EXPECT_FALSE(convolver.failed.load());
    }
}

INSTANTIATE_TEST_SUITE_P(ImpulseLengths, EqualsDirectConvolution,
                         ::testing::Values(ImpulseCase{1, 3000}, ImpulseCase{4096, 3000},
                                           ImpulseCase{4097, 3000}, ImpulseCase{50000, 3000},
                                           ImpulseCase{300000, 600}),
                         [](const auto& info) { return "length" + std::to_string(info.param.length); });

// The worker reckons when each block is due and looks for it by itself, then naps, then sleeps until
// signalled; the audio thread leaves it unwoken when it looks soon. With those times set so that input fed flat
// out passes through every branch of that wait, no block is lost or misplaced: the output is still the whole
// convolution.
TEST(TwoStageConvolverLooking, EveryWayOfWaitingForABlockKeepsTheTailExact) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(50000, 3);
    const std::size_t length = 50000 + 6000;
    const auto input = burstThenSpikes(length, 3000, 400, 17);
    const auto left = directConvolution(input, channelOf(impulse, 0), length);
    const auto right = directConvolution(input, channelOf(impulse, 1), length);
    using Looking = TwoStageConvolver::Looking;
    constexpr std::uint64_t kLong = 10'000'000'000;
    const Looking lookings[] = {
        {true, 50'000, 10'000, 2'000'000, 3'000'000, 0, UINT64_MAX},  // looks after each block is due, naps
        {true, 0, 1'000, 0, 3'000'000, 0, UINT64_MAX},                // one look, then asleep until signalled
        {true, 5'000'000, 20'000, 5'000'000, 0, 0, UINT64_MAX},       // looks late: always woken instead
        {true, 0, 20'000, kLong, kLong, 0, UINT64_MAX},  // never woken while napping: its looks find each block
        {false, 50'000, 10'000, 2'000'000, 3'000'000, 0, UINT64_MAX},  // the semaphore alone
        {true, 50'000, 10'000, 2'000'000, 3'000'000, 0, 0},            // blocks too far apart: the semaphore
    };
    for (std::size_t k = 0; k < std::size(lookings); ++k) {
        for (const auto& chunks : {std::vector<int>{64}, randomChunks(512, 9)}) {
            TwoStageConvolver convolver;
            convolver.looking = lookings[k];
            WDL_ImpulseBuffer copy = impulse;
            convolver.prepare(copy, kHeadSize, kHeadParam, 512, true);
            const Output out = run(convolver, input, chunks);
            EXPECT_LT(relativeError(left, out.left), kTolerance) << "way " << k;
            EXPECT_LT(relativeError(right, out.right), kTolerance) << "way " << k;
            EXPECT_EQ(convolver.tailDebt, 0u);
            EXPECT_FALSE(convolver.failed.load());
        }
    }
}

// The one tail sample of a 4097-sample impulse sounds exactly 4096 samples after its input.
TEST(TwoStageConvolverTail, SingleTailSampleLandsAtLag4096) {
    WDL_ImpulseBuffer impulse;
    impulse.samplerate = 48000.0;
    impulse.SetNumChannels(2);
    impulse.SetLength(4097);
    impulse.Channel(0)[4096] = 0.5f;
    impulse.Channel(1)[4096] = -0.25f;
    TwoStageConvolver convolver;
    convolver.prepare(impulse, kHeadSize, kHeadParam, 64, true);
    std::vector<float> input(10000, 0.0f);
    input[100] = 1.0f;
    const Output out = run(convolver, input, {64});
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_NEAR(out.left[i], i == 4196 ? 0.5f : 0.0f, 1e-6) << i;
        ASSERT_NEAR(out.right[i], i == 4196 ? -0.25f : 0.0f, 1e-6) << i;
    }
}

// A worker held from sample 8192 to 30000 of a 60000-sample input, with the convolutions to expect: with
// the whole 30000-sample impulse, and with its head alone.
struct HeldWorker {
    static constexpr std::size_t kLength = 60000, kFrom = 8192, kTo = 30000;
    const WDL_ImpulseBuffer impulse = stereoImpulse(30000, 9);
    const std::vector<float> input = burstThenSpikes(kLength, 3000, 30, 23);
    const std::vector<double> full = directConvolution(input, channelOf(impulse, 0), kLength);
    const std::vector<double> headOnly =
        directConvolution(input, {impulse.Channel(0), impulse.Channel(0) + 4096}, kLength);

    // Prepares the convolver and runs it offline up to where the worker is held: in time, the whole
    // convolution.
    void startInTime(TwoStageConvolver& convolver) const {
        WDL_ImpulseBuffer copy = impulse;
        convolver.prepare(copy, kHeadSize, kHeadParam, 256, false);
        convolver.offline = true;
        const Output early = run(convolver, input, {256}, 0, kFrom);
        EXPECT_LT(relativeError({full.begin(), full.begin() + kFrom}, early.left), kTolerance);
    }

    // The chunks run while held play the head only where they owe their tail: from where the frames the
    // worker had delivered ran out.
    void expectHeadOnlyWhereOwed(const TwoStageConvolver& convolver, const Output& during) const {
        EXPECT_GT(convolver.tailDebt, 10000u);
        const std::size_t owedFrom = kTo - std::size_t(convolver.tailDebt);
        for (std::size_t i = owedFrom; i < kTo; ++i) {
            ASSERT_NEAR(during.left[i - kFrom], headOnly[i], 1e-3) << "head only at " << i;
        }
    }

    // Lets the worker go and, with chunks of no input, skips the owed frames as they arrive.
    static void release(TwoStageConvolver& convolver) {
        convolver.holdTail(false);
        float none = 0.0f;
        while (convolver.tailDebt > 0) {
            convolver.process(&none, &none, &none, 0);
            sched_yield();
        }
    }
};

// While the worker is held, each chunk plays the head only and owes its length; after release the owed frames
// are skipped and the tail is back in time: the output again equals the full convolution.
TEST(TwoStageConvolverDebt, HeldWorkerBuildsDebtAndTailRealignsOnRelease) {
    const HeldWorker scene;
    TwoStageConvolver convolver;
    scene.startInTime(convolver);

    convolver.offline = false;
    convolver.holdTail(true);
    // The tail frames already delivered (up to one split ahead) play; after that every chunk is owed.
    const Output during = run(convolver, scene.input, {256}, HeldWorker::kFrom, HeldWorker::kTo);
    scene.expectHeadOnlyWhereOwed(convolver, during);

    HeldWorker::release(convolver);
    convolver.offline = true;
    const Output after = run(convolver, scene.input, {256}, HeldWorker::kTo);
    EXPECT_LT(relativeError({scene.full.begin() + HeldWorker::kTo, scene.full.end()}, after.left), kTolerance);
    EXPECT_FALSE(convolver.failed.load());
}

// Offline, every chunk waits for its tail, even when the worker is slow to start: no debt ever.
TEST(TwoStageConvolverDebt, OfflineNeverBuildsDebt) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(100000, 13);
    TwoStageConvolver convolver;
    WDL_ImpulseBuffer copy = impulse;
    convolver.prepare(copy, kHeadSize, kHeadParam, 4096, false);
    convolver.offline = true;
    const auto input = randomSignal(40000, 29);
    std::size_t at = 0;
    for (int n : randomChunks(4096, 31)) {
        if (at + std::size_t(n) > input.size()) break;
        std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
        convolver.process(const_cast<float*>(input.data() + at), l.data(), r.data(), n);
        at += std::size_t(n);
        ASSERT_EQ(convolver.tailDebt, 0u);
    }
}

// A worker that delivers nothing holds an offline chunk only up to the limit. Then chunks go without their
// tail, as in real time, without waiting again (at every chunk the render would seem hung) until the tail is
// back in time; from there on the output is again the whole convolution.
TEST(TwoStageConvolverDebt, OfflineWaitEndsAtItsLimitAndTheTailRealignsWhenBack) {
    const HeldWorker scene;
    TwoStageConvolver convolver;
    convolver.tailWaitLimit = 200ms;
    scene.startInTime(convolver);

    convolver.holdTail(true);
    const auto start = std::chrono::steady_clock::now();
    // 85 chunks: waiting the limit at each would take 17 s.
    const Output during = run(convolver, scene.input, {256}, HeldWorker::kFrom, HeldWorker::kTo);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    scene.expectHeadOnlyWhereOwed(convolver, during);

    HeldWorker::release(convolver);
    const Output after = run(convolver, scene.input, {256}, HeldWorker::kTo);
    EXPECT_LT(relativeError({scene.full.begin() + HeldWorker::kTo, scene.full.end()}, after.left), kTolerance);
    EXPECT_EQ(convolver.tailDebt, 0u);
    EXPECT_FALSE(convolver.failed.load());
}

// When the worker has fallen a whole input ring behind, tail input is lost: `failed` is set and stays set.
TEST(TwoStageConvolverFailure, TooSmallInputRingSetsFailed) {
    // A low sample rate gives the smallest ring: max(4 x 2048 + 2 x 64, rate) rounded up, 16384 floats.
    WDL_ImpulseBuffer impulse = stereoImpulse(10000, 15, 1000.0);
    TwoStageConvolver convolver;
    convolver.prepare(impulse, kHeadSize, kHeadParam, 64, false);
    convolver.holdTail(true);
    std::vector<float> input(64, 0.25f), l(64), r(64);
    int chunks = 0;
    while (!convolver.failed.load() && chunks < 1000) {
        convolver.process(input.data(), l.data(), r.data(), 64);
        ++chunks;
    }
    EXPECT_EQ(chunks, 16384 / 64 + 1);
    convolver.holdTail(false);
    convolver.process(input.data(), l.data(), r.data(), 64);
    EXPECT_TRUE(convolver.failed.load());
}

TEST(TwoStageConvolverLifetime, PreparingAgainLeavesNoThreadBehind) {
    const int before = threadCount();
    {
        TwoStageConvolver convolver;
        for (int length : {20000, 3000, 50000, 20000}) {
            WDL_ImpulseBuffer impulse = stereoImpulse(length, unsigned(length));
            convolver.prepare(impulse, kHeadSize, kHeadParam, 128, false);
            EXPECT_EQ(threadCount(), before + (length > 4096 ? 1 : 0));
            const auto input = randomSignal(5000, 1);
            run(convolver, input, {128});
        }
    }
    EXPECT_EQ(threadCount(), before);
}

TEST(TwoStageConvolverRealTime, ProcessNeverAllocates) {
    WDL_ImpulseBuffer impulse = stereoImpulse(40000, 19);
    TwoStageConvolver convolver;
    convolver.prepare(impulse, kHeadSize, kHeadParam, 512, false);
    const auto input = randomSignal(30000, 2);
    std::vector<float> l(512), r(512);
    const auto chunks = randomChunks(512, 7);
    const AllocationWatch counted;
    std::size_t at = 0;
    for (int n : chunks) {
        if (at + std::size_t(n) > input.size()) break;
        convolver.process(const_cast<float*>(input.data() + at), l.data(), r.data(), n);
        at += std::size_t(n);
    }
    EXPECT_EQ(counted.allocations(), 0u);
}

}  // namespace
}  // namespace ombrithal::reverb
