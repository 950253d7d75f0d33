/*
 * Checks that long float buffers, both from wdl::allocateFloats and the per-channel storage of
 * WDL_ImpulseBuffer, are backed by a request for large pages. Each case builds its buffer inside a
 * lambda and probes an address halfway into it, and the whole test is skipped where the system has
 * no large pages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/wdl/fft.hpp"
#include "platform/wdl/impulse_buffer.hpp"
#include "support/process_probes.hpp"

namespace {

// The set-ups' long buffers come into use a large page at a time, so building and freeing them is quick.
TEST(LongBuffers, AskForLargePages) {
    if (!ombrithal::testing::systemHasLargePages()) GTEST_SKIP() << "no large pages on this system";
    // 4 << 20 is 4,194,304 samples per buffer.
    constexpr int kSamples = 4 << 20;
    struct Case {
        const char* name;
        std::function<bool()> asked;
    };
    const Case cases[] = {
        {"allocated floats",
         [] {
             const wdl::AlignedFloats floats = wdl::allocateFloats(kSamples);
             // The buffer is still alive while the probe runs; it is freed only when the lambda
             // returns.
             return ombrithal::testing::largePagesAsked(floats.get() + kSamples / 2);
         }},
        {"an impulse's channels",
         [] {
             WDL_ImpulseBuffer impulse;
             impulse.SetNumChannels(2);
             impulse.SetLength(kSamples);
             // Both channels are probed, each at its own middle.
             return ombrithal::testing::largePagesAsked(impulse.Channel(0) + kSamples / 2) &&
                    ombrithal::testing::largePagesAsked(impulse.Channel(1) + kSamples / 2);
         }},
    };
    // Each case names itself on failure, so the failing buffer is clear.
    for (const Case& c : cases) EXPECT_TRUE(c.asked()) << c.name;
}

}  // namespace
