/*
 * Tests presetPathForName, which picks the file a preset of a given name is saved to. It starts
 * from the sanitized base name and reuses an existing file only when it reads as a preset whose
 * stored name, or stem if none is stored, equals the name exactly. Otherwise it tries "-1" up to
 * "-999" and gives an empty path when every one is taken. Damaged files, directories, link loops
 * and FIFOs count as taken, and writePreset follows the same choice.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "presets/preset_file.hpp"
#include "support/test_environment.hpp"
#include "tests/presets/preset_fixtures.hpp"

namespace {

using corvandell::presets::presetPathForName;
using corvandell::presets::writePreset;
using ombrithal::offline::kPresetFormat;
using ombrithal::testing::presetText;
using ombrithal::testing::readText;
using ombrithal::testing::writeText;

class PresetPathForName : public ::testing::Test {
  protected:
    std::filesystem::path folder = ombrithal::testing::freshFolder("path");

    // Fixes the format and the fixture's folder so that each check passes only the name.
    std::filesystem::path pathFor(const std::string& name) {
        return presetPathForName(kPresetFormat, folder, name);
    }
};

TEST_F(PresetPathForName, TakesTheBaseFileInAnEmptyOrMissingFolder) {
    EXPECT_EQ(pathFor("Big Room"), folder / "Big Room.ompreset");
    EXPECT_EQ(pathFor(""), folder / "Preset.ompreset");
    EXPECT_EQ(presetPathForName(kPresetFormat, folder / "missing", "x"), folder / "missing" / "x.ompreset");
}

// Names compare case-sensitively, so Hall.ompreset, which holds "hall", is taken and Hall-1 is
// used. "Plate " differs by its blank, so the Plate-1 holding "Plate" is reused. "A:B" and "A/B"
// both sanitize to "A-B", and only the stored name decides which of them owns that file.
TEST_F(PresetPathForName, ReusesTheFileOfTheSameNameOnly) {
    writeText(folder / "Room.ompreset", presetText("Room"));
    writeText(folder / "Hall.ompreset", presetText("hall"));
    writeText(folder / "Plate.ompreset", presetText("Plate "));
    writeText(folder / "Plate-1.ompreset", presetText("Plate"));
    writeText(folder / "A-B.ompreset", presetText("A/B"));
    EXPECT_EQ(pathFor("Room"), folder / "Room.ompreset");
    EXPECT_EQ(pathFor("Hall"), folder / "Hall-1.ompreset");
    EXPECT_EQ(pathFor("Plate"), folder / "Plate-1.ompreset");
    EXPECT_EQ(pathFor("A:B"), folder / "A-B-1.ompreset");  // same file name, another preset
    EXPECT_EQ(pathFor("A/B"), folder / "A-B.ompreset");
}

// With no name line, the stem "Room" acts as the name, so only the exact name "Room" reuses the
// file.
TEST_F(PresetPathForName, AFileWithoutStoredNameBelongsToTheNameItListsUnder) {
    writeText(folder / "Room.ompreset", "Ombrithal preset 1\nstate=YWJj\n");
    EXPECT_EQ(pathFor("Room"), folder / "Room.ompreset");
    EXPECT_EQ(pathFor("room"), folder / "room.ompreset");
}

TEST_F(PresetPathForName, NeverChoosesSomethingThatIsNotAReadablePreset) {
    // The damaged file stays byte for byte as it was, and the new preset goes to Warm-1.
    const std::string damaged = "Ombrithal preset 1\nname=Warm\nstate=####\n";
    writeText(folder / "Warm.ompreset", damaged);
    std::string error;
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Warm", {1, 2}, error)) << error;
    EXPECT_EQ(readText(folder / "Warm.ompreset"), damaged);
    EXPECT_EQ(readText(folder / "Warm-1.ompreset"), "Ombrithal preset 1\nname=Warm\nstate=AQI=\n");

    std::filesystem::create_directory(folder / "Dir.ompreset");
    EXPECT_EQ(pathFor("Dir"), folder / "Dir-1.ompreset");
    writeText(folder / "Other.ompreset", "some notes of the user");
    EXPECT_EQ(pathFor("Other"), folder / "Other-1.ompreset");
}

TEST_F(PresetPathForName, ANameThatCannotBeLookedAtIsTaken) {
    // A link to itself cannot be followed, so the name counts as taken.
    std::filesystem::create_symlink(folder / "Loop.ompreset", folder / "Loop.ompreset");  // ELOOP
    EXPECT_EQ(pathFor("Loop"), folder / "Loop-1.ompreset");
    // A dangling link holds nothing; writing replaces the link itself, not its target.
    std::filesystem::create_symlink(folder / "elsewhere" / "target", folder / "Dangling.ompreset");
    std::string error;
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Dangling", {5}, error)) << error;
    // Writing replaced the dangling link with a regular file and created nothing at the link's
    // target.
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "Dangling.ompreset"));
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

TEST_F(PresetPathForName, AFifoIsPassedOverWithoutBlocking) {
    const auto fifo = folder / "Pipe.ompreset";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on another thread so that a blocked open fails the test after 20 seconds instead of
    // hanging the suite.
    auto result = std::async(std::launch::async, [&] { return pathFor("Pipe"); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Give the blocked reader a writer and an end of file so that the test can finish.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        result.wait();
        FAIL() << "presetPathForName blocked on a FIFO";
    }
    EXPECT_EQ(result.get(), folder / "Pipe-1.ompreset");
}

// The base name plus Full-1 to Full-998 hold other names, so Full-999 is the last free choice of
// the thousand. Once it is also taken, the result is empty and writePreset fails without touching
// any file.
TEST_F(PresetPathForName, WhenAllThousandNamesHoldOtherPresetsNothingIsOverwritten) {
    writeText(folder / "Full.ompreset", presetText("other 0"));
    for (int i = 1; i <= 998; ++i) {
        writeText(folder / ("Full-" + std::to_string(i) + ".ompreset"),
                  presetText("other " + std::to_string(i)));
    }
    EXPECT_EQ(pathFor("Full"), folder / "Full-999.ompreset");  // the last of the thousand
    writeText(folder / "Full-999.ompreset", presetText("other 999"));
    EXPECT_TRUE(pathFor("Full").empty());
    std::string error;
    EXPECT_FALSE(writePreset(kPresetFormat, folder, "Full", {1}, error));
    EXPECT_EQ(error, "no free file name for Full");
    EXPECT_EQ(readText(folder / "Full.ompreset"), presetText("other 0"));
    for (int i = 1; i <= 999; ++i) {
        ASSERT_EQ(readText(folder / ("Full-" + std::to_string(i) + ".ompreset")),
                  presetText("other " + std::to_string(i)));
    }
    // Exactly the 1000 files written remain, with no extra file left by the failed write.
    EXPECT_EQ(ombrithal::testing::entriesStartingWith(folder, "Full").size(), 1000u);
}

// An empty or relative folder gives an empty path, just as writePreset refuses such folders.
TEST_F(PresetPathForName, RefusesARelativeFolder) {
    EXPECT_TRUE(presetPathForName(kPresetFormat, "", "x").empty());
    EXPECT_TRUE(presetPathForName(kPresetFormat, "Ombrithal/Presets", "x").empty());
}

}  // namespace
