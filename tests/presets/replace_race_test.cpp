/*
 * Runs replaceFile from two threads at once while the main thread keeps reading the target, and
 * saves one preset name from two threads. contentOf puts writer and round in a first line and
 * makes the rest depend on both, so isComplete can rebuild the exact expected text from any read
 * and reject anything partial or mixed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "presets/files.hpp"
#include "presets/preset_file.hpp"
#include "support/test_environment.hpp"
#include "tests/presets/preset_fixtures.hpp"

namespace {

using ombrithal::offline::kPresetFormat;
using ombrithal::testing::readText;

// Content written by writer w in round i: its first line names it, the rest must match exactly.
std::string contentOf(int writer, int round) {
    const std::string head = std::to_string(writer) + " " + std::to_string(round) + "\n";
    // For writer 1, round 2: "1 2\n" followed by 1000 + 977 + 26 = 2003 'b's; lengths differ
    // between writers and rounds.
    return head + std::string(1000 + 977 * writer + 13 * round, static_cast<char>('a' + writer));
}

bool isComplete(const std::string& text) {
    int writer = -1;
    int round = -1;
    // An empty, cut-off or negative head cannot name a version, so it counts as torn.
    if (std::sscanf(text.c_str(), "%d %d", &writer, &round) != 2 || writer < 0 || round < 0) return false;
    return text == contentOf(writer, round);
}

TEST(RacingWriters, LeaveOneCompleteFileAndReadersNeverSeeAPart) {
    constexpr int kRounds = 150;
    const auto folder = ombrithal::testing::freshFolder("race");
    const auto target = folder / "Race.ompreset";
    // Writer 9 never runs, but contentOf(9, 0) is still a complete version, so reads before the
    // first replacement pass.
    ombrithal::testing::writeText(target, contentOf(9, 0));

    std::atomic<int> running{2};
    std::atomic<int> torn{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            std::string error;
            for (int i = 0; i < kRounds; ++i) {
                if (!corvandell::files::replaceFile(target, contentOf(w, i), error)) failed.fetch_add(1);
            }
            // Release pairs with the acquire below, so the reader stops only after both writers
            // have finished their rounds.
            running.fetch_sub(1, std::memory_order_release);
        });
    }
    int reads = 0;
    while (running.load(std::memory_order_acquire) > 0) {
        if (!isComplete(readText(target))) torn.fetch_add(1);
        ++reads;
    }
    for (auto& t : writers) t.join();

    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads << " reads";
    const std::string last = readText(target);
    // Whichever writer finished last, the target holds its final round.
    EXPECT_TRUE(last == contentOf(0, kRounds - 1) || last == contentOf(1, kRounds - 1));
    EXPECT_TRUE(ombrithal::testing::entriesStartingWith(folder, "Race.ompreset.partial").empty());
}

TEST(RacingWriters, TwoSavesOfOneNameShareOneFile) {
    const auto folder = ombrithal::testing::freshFolder("race-preset");
    std::vector<std::thread> savers;
    std::atomic<int> failed{0};
    for (int s = 0; s < 2; ++s) {
        savers.emplace_back([&, s] {
            std::string error;
            for (int i = 0; i < 50; ++i) {
                if (!corvandell::presets::writePreset(kPresetFormat, folder, "Shared",
                                                      ombrithal::testing::sampleState(s), error)) {
                    failed.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : savers) t.join();
    EXPECT_EQ(failed.load(), 0);
    // Two concurrent saves of one name leave exactly one file and no temporaries behind.
    EXPECT_EQ(ombrithal::testing::entriesStartingWith(folder, ""),
              std::vector<std::string>{"Shared.ompreset"});
    corvandell::presets::SavedPreset preset;
    std::string error;
    ASSERT_TRUE(corvandell::presets::readPreset(kPresetFormat, folder / "Shared.ompreset", preset, error))
        << error;
    EXPECT_EQ(preset.name, "Shared");
}

}  // namespace
