#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wdl/fft.hpp"
#include "platform/wdl/setup_interrupt.hpp"

namespace {

struct Abandon {};

// Sizes no other test plans: measuring one takes tens of milliseconds at least, while its storage takes only
// a look or two.
constexpr int kFreshSize = 1 << 15;
constexpr int kOtherFreshSize = 1 << 16;

// A forward transform of a unit impulse is flat: the plan is real and for its size.
bool transformsAnImpulse(const wdl::RealFft& fft) {
    auto time = wdl::allocateFloats(std::size_t(fft.size()));
    auto spectrum = wdl::allocateFloats(std::size_t(2 * fft.bins()));
    time[0] = 1.0f;
    fft.forward(time.get(), spectrum.get());
    for (int k = 0; k < fft.bins(); ++k)
        if (spectrum[std::size_t(2 * k)] != 1.0f || spectrum[std::size_t(2 * k + 1)] != 0.0f) return false;
    return true;
}

// A set-up that may be abandoned keeps looking while the plans of a new size are made, gives up when asked,
// and the plans it left are finished and kept for the next.
TEST(FftPlanner, AnAbandonedWaitForANewSizeEndsAtALookAndLeavesThePlansMade) {
    int looks = 0;
    {
        const wdl::ScopedSetupInterrupt interrupt(
            [](const void* count) {
                // More looks than the plan's own storage takes: these come while the plans are made.
                if (++*static_cast<int*>(const_cast<void*>(count)) == 10) throw Abandon{};
            },
            &looks);
        EXPECT_THROW(wdl::RealFft::forSize(kFreshSize), Abandon);
    }
    EXPECT_EQ(looks, 10);
    const wdl::RealFft& fft = wdl::RealFft::forSize(kFreshSize);
    EXPECT_EQ(&fft, &wdl::RealFft::forSize(kFreshSize));
    EXPECT_EQ(fft.size(), kFreshSize);
    EXPECT_TRUE(transformsAnImpulse(fft));
}

// Threads asking for one new size together, some of them abandoning their wait, get one set of plans.
TEST(FftPlanner, ThreadsAskingTogetherGetOnePlan) {
    std::atomic<bool> go{false};
    std::vector<const wdl::RealFft*> got(6, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            if (t % 2 == 0) {
                int looks = 0;
                const wdl::ScopedSetupInterrupt interrupt(
                    [](const void* count) {
                        if (++*static_cast<int*>(const_cast<void*>(count)) == 5) throw Abandon{};
                    },
                    &looks);
                try {
                    got[t] = &wdl::RealFft::forSize(kOtherFreshSize);
                } catch (const Abandon&) {
                }
            }
            if (!got[t]) got[t] = &wdl::RealFft::forSize(kOtherFreshSize);
        });
    }
    go.store(true, std::memory_order_release);
    for (auto& thread : threads) thread.join();
    for (const wdl::RealFft* fft : got) EXPECT_EQ(fft, got[0]);
    EXPECT_TRUE(transformsAnImpulse(*got[0]));
}

}  // namespace
