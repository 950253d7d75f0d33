/*
 * Checks that a process without the app-sandbox entitlement gets true from mayUseNetwork on eight
 * threads at once, and again on the main thread afterwards.
 */
#include "updates/network_permission.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(NetworkPermission, AnUnsandboxedProcessMayUseTheNetworkFromAnyThread) {
    EXPECT_FALSE(corvandell::platform::entitled("com.apple.security.app-sandbox"));
    constexpr int kThreads = 8;
    // The element type is char, not bool, because vector<bool> packs bits and threads writing
    // neighbouring entries would race.
    std::vector<char> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(
            [&answers, i] { answers[static_cast<std::size_t>(i)] = corvandell::platform::mayUseNetwork(); });
    }
    for (auto& t : threads) t.join();
    for (const char answer : answers) EXPECT_TRUE(answer);
    EXPECT_TRUE(corvandell::platform::mayUseNetwork());
}

}  // namespace
