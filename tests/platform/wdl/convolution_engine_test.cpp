/*
 * Tests the WDL convolution engines against direct convolution of random stereo impulses. After
 * each Add, the Div engine must hand back every input sample's output at once, whatever the chunk
 * sizes. The uniform engine releases output in whole blocks of half its FFT size. Both engines are
 * checked for channel pairing when two inputs share one pointer and then diverge. The Div engine
 * is also checked for processing without allocation, and the uniform engine for Reset and for
 * set-ups abandoned through the thread's setup interrupt. Every test drives the cycle Add, Avail,
 * Get, then Advance by what was available.
 */
#include "platform/wdl/convolution_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/wdl/convolution_engine_div.hpp"
#include "platform/wdl/setup_interrupt.hpp"
#include "reference_convolution.hpp"
#include "support/allocation_watch.hpp"

namespace {

using ombrithal::testing::AllocationWatch;
using ombrithal::testing::directConvolution;
using ombrithal::testing::randomSignal;
using ombrithal::testing::relativeError;

// Bound on relativeError between engine output and the direct convolution reference.
constexpr double kTolerance = 2e-5;

// Channel c takes its taps from randomSignal seeded with seed + c, so the two channels differ and
// a swap of channels would show.
WDL_ImpulseBuffer stereoImpulse(int length, unsigned seed) {
    WDL_ImpulseBuffer impulse;
    impulse.samplerate = 48000.0;
    impulse.SetNumChannels(2);
    impulse.SetLength(length);
    for (int c = 0; c < 2; ++c) {
        const auto taps = randomSignal(std::size_t(length), seed + unsigned(c));
        std::copy(taps.begin(), taps.end(), impulse.Channel(c));
    }
    return impulse;
}

std::vector<float> channelOf(const WDL_ImpulseBuffer& impulse, int c) {
    return {impulse.Channel(c), impulse.Channel(c) + impulse.GetLength()};
}

// Feeds `input` in chunks of the given sizes (cycled) and collects every sample the engine offers right after
// each Add; with `exact`, checks that exactly the chunk's samples are available every time (no latency).
template <class Engine>
std::vector<std::vector<float>> run(Engine& engine, const std::vector<float>& a, const std::vector<float>& b,
                                    const std::vector<int>& chunks, bool exact) {
    std::vector<std::vector<float>> out(2);
    std::size_t at = 0;
    for (std::size_t k = 0; at < a.size(); ++k) {
        // n is the next chunk size, cut to what is left of the input; a chunk of 0 is passed to
        // Add as is.
        const int n = int(std::min<std::size_t>(std::size_t(chunks[k % chunks.size()]), a.size() - at));
        float* in[2] = {const_cast<float*>(a.data() + at), const_cast<float*>(b.data() + at)};
        engine.Add(in, n, 2);
        // Only the Avail(n) samples are copied and then consumed by Advance, so out grows in step
        // with what the engine has released.
        const int ready = engine.Avail(n);
        if (exact) {
            EXPECT_EQ(ready, n) << "after " << at << " samples";
        }
        float** y = engine.Get();
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), y[c], y[c] + ready);
        engine.Advance(ready);
        at += std::size_t(n);
    }
    return out;
}

// A fixed seed gives the same chunk list on every run, so a failure can be repeated.
std::vector<int> randomChunks(int count, int largest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, largest);
    std::vector<int> chunks(static_cast<std::size_t>(count));
    for (auto& c : chunks) c = size(random);
    return chunks;
}

struct DivCase {
    const char* name;
    int impulseLength;
    int maxFft;
    std::vector<int> chunks;
};

class DivEngine : public ::testing::TestWithParam<DivCase> {};

TEST_P(DivEngine, EqualsDirectConvolutionWithNoLatencyForAnyChunking) {
    const DivCase& c = GetParam();
    const WDL_ImpulseBuffer impulse = stereoImpulse(c.impulseLength, 7);
    WDL_ConvolutionEngine_Div engine;
    engine.SetImpulse(&impulse, c.maxFft, 0, 0, 0, 0);
    // An Add of zero samples with null channel pointers must be accepted and leave nothing
    // available.
    float* none[2] = {nullptr, nullptr};
    engine.Add(none, 0, 2);
    EXPECT_EQ(engine.Avail(0), 0);

    // The input runs 3000 samples past the impulse length, and the reference is cut to the same
    // length, so output is compared sample for sample with no tail.
    const std::size_t length = std::size_t(c.impulseLength) + 3000;
    const auto input = randomSignal(length, 11);
    const auto out = run(engine, input, input, c.chunks, true);
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out[std::size_t(ch)].size(), length);
        const auto reference = directConvolution(input, channelOf(impulse, ch), length);
        EXPECT_LT(relativeError(reference, out[std::size_t(ch)]), kTolerance) << "channel " << ch;
    }
}

// Chunks range from single samples to the whole impulse at once, some with zero-length chunks
// between. Impulses run from 1 tap to 20000 under maximum FFT sizes from 32 to 4096, and each
// case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(ChunkPatterns, DivEngine,
                         ::testing::Values(DivCase{"one", 4096, 512, {1}},
                                           DivCase{"seventeen", 4096, 512, {17}},
                                           DivCase{"sixtyFour", 4096, 512, {64}},
                                           DivCase{"fiveTwelve", 4096, 512, {512}},
                                           DivCase{"whole", 4096, 512, {4096, 0, 4096}},
                                           DivCase{"zerosBetween", 4096, 512, {0, 33, 0}},
                                           DivCase{"random", 4096, 512, randomChunks(97, 700, 3)},
                                           DivCase{"shortImpulse", 1, 512, randomChunks(31, 40, 4)},
                                           DivCase{"directOnly", 50, 512, {7}},
                                           DivCase{"oddLength", 1000, 512, randomChunks(13, 90, 5)},
                                           DivCase{"smallFft", 3000, 64, randomChunks(29, 300, 6)},
                                           DivCase{"tinyFft", 700, 32, randomChunks(19, 90, 2)},
                                           DivCase{"largeFft", 20000, 4096, randomChunks(41, 1500, 8)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Impulse channel c goes with input channel c, also after the inputs part from a shared start.
TEST(DivEngineChannels, EachImpulseChannelConvolvesItsOwnInput) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(3000, 21);
    WDL_ConvolutionEngine_Div engine;
    engine.SetImpulse(impulse, 512);
    const std::size_t length = 9000;
    auto a = randomSignal(length, 1);
    auto b = a;
    const auto other = randomSignal(length, 2);
    std::copy(other.begin() + 700, other.end(),
              b.begin() + 700);  // identical for 700 samples, then different

    std::vector<std::vector<float>> out(2);
    for (std::size_t at = 0; at < length; at += 100) {
        // Same pointer while the inputs agree, two pointers after.
        float* in[2] = {a.data() + at, at < 700 ? a.data() + at : b.data() + at};
        engine.Add(in, 100, 2);
        ASSERT_EQ(engine.Avail(100), 100);
        float** y = engine.Get();
        for (int c = 0; c < 2; ++c) out[std::size_t(c)].insert(out[std::size_t(c)].end(), y[c], y[c] + 100);
        engine.Advance(100);
    }
    EXPECT_LT(relativeError(directConvolution(a, channelOf(impulse, 0), length), out[0]), kTolerance);
    EXPECT_LT(relativeError(directConvolution(b, channelOf(impulse, 1), length), out[1]), kTolerance);
}

TEST(DivEngineRealTime, AddAvailGetAdvanceNeverAllocate) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(4096, 5);
    WDL_ConvolutionEngine_Div engine;
    engine.SetImpulse(impulse, 512);
    auto a = randomSignal(20000, 9);
    auto b = randomSignal(20000, 10);
    const auto chunks = randomChunks(200, 1024, 12);
    // Counting starts after SetImpulse, so only the processing calls below are watched.
    const AllocationWatch counted;
    std::size_t at = 0;
    // Stopping while at + 1024 < a.size() keeps every chunk, at most 1024 samples, inside both
    // inputs.
    for (std::size_t k = 0; at + 1024 < a.size(); ++k) {
        const int n = chunks[k % chunks.size()];
        float* in[2] = {a.data() + at, k < 20 ? a.data() + at : b.data() + at};  // also across the split
        engine.Add(in, n, 2);
        const int ready = engine.Avail(n);
        (void)engine.Get();
        engine.Advance(ready);
        at += std::size_t(n);
    }
    float* huge[2] = {nullptr, nullptr};
    engine.Add(huge, WDL_ConvolutionEngine_Div::kMaxPending + 5000, 2);  // beyond the unread store
    // What is available is capped at kMaxPending, and neither that Add nor any call before it
    // allocated.
    EXPECT_EQ(engine.Avail(0), WDL_ConvolutionEngine_Div::kMaxPending);
    EXPECT_EQ(counted.allocations(), 0u);
}

struct UniformCase {
    const char* name;
    int impulseLength;
    int fftSize;
    int offset;
    std::vector<int> chunks;
    // Input: dense noise, then single spikes; sparse input keeps the reference cheap for long impulses.
    std::size_t dense = 5000;
    // With the defaults, the first 5000 samples are noise and after that comes one spike every 40
    // samples.
    std::size_t spikeSpacing = 40;
};

class UniformEngine : public ::testing::TestWithParam<UniformCase> {};

// Output sample t is the convolution at time t, and a whole block is out as soon as a whole block is in.
TEST_P(UniformEngine, EqualsDirectConvolutionBlockByBlock) {
    const UniformCase& c = GetParam();
    const WDL_ImpulseBuffer impulse = stereoImpulse(c.impulseLength, 31);
    WDL_ConvolutionEngine engine;
    // SetImpulse returns the FFT size in use, which must be the one asked for.
    EXPECT_EQ(engine.SetImpulse(&impulse, c.fftSize, c.offset, 0, false), c.fftSize);
    float* none[2] = {nullptr, nullptr};
    engine.Add(none, 0, 2);
    const int block = c.fftSize / 2;
    const std::size_t length = std::size_t(c.impulseLength + 2 * block);
    const auto input = ombrithal::testing::burstThenSpikes(length, c.dense, c.spikeSpacing, 13);

    std::vector<std::vector<float>> out(2);
    std::size_t at = 0, taken = 0;
    for (std::size_t k = 0; at < length; ++k) {
        const int n = int(std::min<std::size_t>(std::size_t(c.chunks[k % c.chunks.size()]), length - at));
        float* in[2] = {const_cast<float*>(input.data() + at), const_cast<float*>(input.data() + at)};
        engine.Add(in, n, 2);
        at += std::size_t(n);
        const int ready = engine.Avail(n);
        // Only whole blocks come out. With fftSize 1024 (block 512) and chunks 300, 77, 1000, the
        // input reaches 300, 377 and 1377 samples, giving 0, 0 and 1024 available; the next 300
        // brings 1677 in and 1536 - 1024 = 512 more.
        EXPECT_EQ(std::size_t(ready), at / std::size_t(block) * std::size_t(block) - taken);
        float** y = engine.Get();
        for (int ch = 0; ch < 2; ++ch)
            out[std::size_t(ch)].insert(out[std::size_t(ch)].end(), y[ch], y[ch] + ready);
        engine.Advance(ready);
        taken += std::size_t(ready);
    }
    for (int ch = 0; ch < 2; ++ch) {
        auto taps = channelOf(impulse, ch);
        // The first offset taps are dropped from the reference, since the engine skips that many
        // impulse samples.
        taps.erase(taps.begin(), taps.begin() + c.offset);
        // The reference covers only the samples taken, which end at the last whole block.
        const auto reference = directConvolution(input, taps, taken);
        EXPECT_LT(relativeError(reference, out[std::size_t(ch)]), kTolerance) << "channel " << ch;
    }
}

// Cases range from a one-tap impulse to one of over a million taps; the last uses 500 samples of
// noise and spikes 20000 apart to keep the direct reference affordable.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UniformEngine,
    ::testing::Values(UniformCase{"tailBlocks", 20000, 4096, 0, {2048}},
                      UniformCase{"oddChunks", 9000, 1024, 0, {300, 77, 1000}},
                      UniformCase{"offset", 9000, 512, 4096, {256}}, UniformCase{"oneTap", 1, 64, 0, {32}},
                      UniformCase{"bigFft", 40000, 32768, 0, {16384}},
                      UniformCase{"manyStages", 90000, 512, 100, {256, 700}},
                      UniformCase{"shortTailUniform", 60000, 4096, 0, {2048}},
                      UniformCase{"longTailEveryStage", 1020080, 4096, 0, {2048}, 500, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UniformEngineChannels, SeparateInputsAfterASharedStart) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(5000, 41);
    WDL_ConvolutionEngine engine;
    engine.SetImpulse(impulse, 2048);
    const std::size_t length = 12288;
    auto a = randomSignal(length, 3);
    auto b = a;
    const auto other = randomSignal(length, 4);
    std::copy(other.begin() + 3072, other.end(), b.begin() + 3072);
    std::vector<std::vector<float>> out(2);
    for (std::size_t at = 0; at < length; at += 1024) {
        // With FFT size 2048, each 1024-sample Add completes a block, and 3072 is three blocks in,
        // so the split lands on a block boundary.
        float* in[2] = {a.data() + at, at < 3072 ? a.data() + at : b.data() + at};
        engine.Add(in, 1024, 2);
        const int ready = engine.Avail(1024);
        float** y = engine.Get();
        for (int c = 0; c < 2; ++c) out[std::size_t(c)].insert(out[std::size_t(c)].end(), y[c], y[c] + ready);
        engine.Advance(ready);
    }
    ASSERT_EQ(out[0].size(), length);
    EXPECT_LT(relativeError(directConvolution(a, channelOf(impulse, 0), length), out[0]), kTolerance);
    EXPECT_LT(relativeError(directConvolution(b, channelOf(impulse, 1), length), out[1]), kTolerance);
}

TEST(UniformEngineReset, ForgetsHistoryKeepsImpulse) {
    const WDL_ImpulseBuffer impulse = stereoImpulse(3000, 51);
    WDL_ConvolutionEngine engine;
    engine.SetImpulse(impulse, 1024);
    auto noise = randomSignal(4096, 8);
    float* in[2] = {noise.data(), noise.data()};
    engine.Add(in, 1000, 2);  // leaves a partial block behind
    // Reset must drop the 1000 samples already added. The output that follows matches the
    // convolution of noise from its start with no trace of them, and the impulse still applies
    // without a new SetImpulse.
    engine.Reset();
    EXPECT_EQ(engine.Avail(0), 0);
    const auto out = run(engine, noise, noise, {512}, false);
    EXPECT_LT(relativeError(directConvolution(noise, channelOf(impulse, 1), out[1].size()), out[1]),
              kTolerance);
}

// A set-up can be given up part-way from the thread's interrupt, which it looks at between partitions (and no
// more once it threw); set up again, the engine convolves as any other.
TEST(UniformEngineSetup, AbandonedPartWayThenSetUpAgain) {
    struct Looks {
        int count = 0;
        int throwAt = 0;  // 0: never
    };
    struct Abandon {};
    // Each look the set-up makes counts once; on reaching throwAt, it throws Abandon out of
    // SetImpulse.
    auto look = [](const void* context) {
        auto* looks = static_cast<Looks*>(const_cast<void*>(context));
        if (++looks->count == looks->throwAt) throw Abandon{};
    };
    const WDL_ImpulseBuffer impulse = stereoImpulse(30000, 61);
    WDL_ConvolutionEngine engine;
    engine.SetImpulse(&impulse, 1024, 0, 0,
                      false);  // plans made: the looks counted below are the set-up's own
    Looks whole;
    {
        const wdl::ScopedSetupInterrupt interrupt(look, &whole);
        engine.SetImpulse(&impulse, 1024, 0, 0, false);
    }
    // 30000 / 4096 is 7 in integer division, so the set-up must look at least seven times.
    ASSERT_GE(whole.count, 30000 / 4096);  // at least once per partition of the largest size
    // Throws at half the looks counted for a whole set-up.
    Looks half{0, whole.count / 2};
    {
        const wdl::ScopedSetupInterrupt interrupt(look, &half);
        EXPECT_THROW(engine.SetImpulse(&impulse, 1024, 0, 0, false), Abandon);
    }
    // count stops at throwAt, so nothing looks again after the throw.
    EXPECT_EQ(half.throwAt, half.count);

    engine.SetImpulse(&impulse, 1024, 0, 0, false);  // no interrupt on this thread any more
    // The interrupt ended with its scope, so this set-up adds no looks.
    EXPECT_EQ(half.throwAt, half.count);
    auto noise = randomSignal(8192, 9);
    const auto out = run(engine, noise, noise, {512}, false);
    EXPECT_LT(relativeError(directConvolution(noise, channelOf(impulse, 0), out[0].size()), out[0]),
              kTolerance);
}

}  // namespace
