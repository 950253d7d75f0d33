/*
 * Tests the preset text format through three calls. parsePreset reads a header line and key=value
 * lines from a stream. readPreset opens a file, then also takes the name from the file stem when
 * none is stored and the path from the file. writePreset chooses a file name by the naming rules
 * and writes header, name and base64 state. The format object supplies the header text and the
 * word used in errors, and each error names the file label passed in.
 */
#include "presets/preset_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "presets/base64.hpp"
#include "support/test_environment.hpp"
#include "tests/presets/preset_fixtures.hpp"

namespace {

using corvandell::presets::parsePreset;
using corvandell::presets::readPreset;
using corvandell::presets::SavedPreset;
using corvandell::presets::writePreset;
using ombrithal::offline::kPresetFormat;
using ombrithal::testing::freshFolder;
using ombrithal::testing::presetText;
using ombrithal::testing::readText;
using ombrithal::testing::writeText;
using Bytes = std::vector<unsigned char>;

// This must be the whole first line, byte for byte.
const std::string kHeader = "Ombrithal preset 1";
// This is the error for anything whose first line is not exactly the header, including an empty or
// failed stream.
const std::string kHeaderError = "not an Ombrithal preset: shown.ompreset";
// This is the error when the header matched but the last state line is missing, empty or not
// decodable.
const std::string kStateError = "the preset has no readable state: shown.ompreset";

// Name and state are compared only when error is empty; state holds the expected decoded bytes,
// such as "YWJj" giving 'a','b','c'.
struct ParseCase {
    const char* what;
    std::string text;
    std::string error;  // empty: succeeds
    std::string name;
    std::string state;
};

TEST(ParsePreset, ReadsTheTextFormat) {
    // From the rows, one trailing CR is dropped per line. The rest of a line splits at its first
    // '=' into a key matched exactly and a value kept whole. Unknown, blank or malformed lines are
    // ignored. A repeated key overrides the earlier one, so the last state line decides success
    // even after a good one. State must be non-empty base64; length 3 and an inner blank fail.
    const ParseCase cases[] = {
        {"as written", kHeader + "\nname=Big Room\nstate=YWJj\n", "", "Big Room", "abc"},
        {"CRLF lines", kHeader + "\r\nname=Big Room\r\nstate=YWJj\r\n", "", "Big Room", "abc"},
        {"no final LF", kHeader + "\nname=Big Room\nstate=YWJj", "", "Big Room", "abc"},
        {"keys in any order", kHeader + "\nstate=YWJj\nname=x\n", "", "x", "abc"},
        {"no name line", kHeader + "\nstate=YWJj\n", "", "", "abc"},
        {"empty name", kHeader + "\nname=\nstate=YWJj\n", "", "", "abc"},
        {"value holds =", kHeader + "\nname=a=b\nstate=YWJj\n", "", "a=b", "abc"},
        {"key with a blank", kHeader + "\nname = x\nstate=YWJj\n", "", "", "abc"},
        {"key in upper case", kHeader + "\nNAME=x\nstate=YWJj\n", "", "", "abc"},
        {"later name wins", kHeader + "\nname=a\nname=b\nstate=YWJj\n", "", "b", "abc"},
        {"only one CR dropped", kHeader + "\nname=a\r\r\nstate=YWJj\n", "", "a\r", "abc"},
        {"other lines ignored", kHeader + "\n# note\n=x\nkind=hall\n\nname=n\nstate=YWJj\nmore\n", "", "n",
         "abc"},
        {"good state after bad", kHeader + "\nstate=!!!!\nstate=YWI=\n", "", "", "ab"},
        {"bad state after good", kHeader + "\nstate=YWI=\nstate=!!!!\n", kStateError, "", ""},
        {"empty state after good", kHeader + "\nstate=YWI=\nstate=\n", kStateError, "", ""},
        {"header only", kHeader + "\n", kStateError, "", ""},
        {"header without LF", kHeader, kStateError, "", ""},
        {"no state line", kHeader + "\nname=x\n", kStateError, "", ""},
        {"empty state", kHeader + "\nstate=\n", kStateError, "", ""},
        {"state of odd length", kHeader + "\nstate=YWJ\n", kStateError, "", ""},
        {"state with a blank", kHeader + "\nstate=YW I\n", kStateError, "", ""},
        {"empty stream", "", kHeaderError, "", ""},
        {"empty first line", "\n" + kHeader + "\nstate=YWJj\n", kHeaderError, "", ""},
        {"version 2", "Ombrithal preset 2\nstate=YWJj\n", kHeaderError, "", ""},
        {"leading blank", " " + kHeader + "\nstate=YWJj\n", kHeaderError, "", ""},
        {"trailing blank", kHeader + " \nstate=YWJj\n", kHeaderError, "", ""},
        {"other case", "ombrithal preset 1\nstate=YWJj\n", kHeaderError, "", ""},
        {"byte order mark", "\xEF\xBB\xBF" + kHeader + "\nstate=YWJj\n", kHeaderError, "", ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        // Both preset and error start stale. The checks then show that success replaces name and
        // state, clears path (parsePreset has no file) and leaves error untouched.
        SavedPreset preset{"stale", {1}, "/stale"};
        std::string error = "untouched";
        // "shown.ompreset" is only the label used in error messages; nothing is opened.
        const bool ok = parsePreset(kPresetFormat, in, preset, error, "shown.ompreset");
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << c.what << ": " << error;
            EXPECT_EQ(error, "untouched") << c.what;
            EXPECT_EQ(preset.name, c.name) << c.what;
            EXPECT_EQ(preset.state, Bytes(c.state.begin(), c.state.end())) << c.what;
            EXPECT_TRUE(preset.path.empty()) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(ParsePreset, AFailedStreamIsNotAPreset) {
    std::istringstream in(kHeader + "\nstate=YWJj\n");
    // A stream that has already failed reads as having no header, not as an empty preset.
    in.setstate(std::ios::failbit);
    SavedPreset preset;
    std::string error;
    EXPECT_FALSE(parsePreset(kPresetFormat, in, preset, error, "x"));
    EXPECT_EQ(error, "not an Ombrithal preset: x");
}

TEST(ParsePreset, UsesTheFormatsOwnWords) {
    // Under another format, kHeader no longer matches, and the fourth field supplies the word in
    // the header error.
    const corvandell::presets::Format other{".xp", "Other 3", "Other", "Xyz"};
    std::istringstream in(kHeader + "\nstate=YWJj\n");
    SavedPreset preset;
    std::string error;
    EXPECT_FALSE(parsePreset(other, in, preset, error, "f.xp"));
    EXPECT_EQ(error, "not an Xyz preset: f.xp");
}

class ReadPreset : public ::testing::Test {
  protected:
    std::filesystem::path folder = freshFolder("read");
};

// When the name line is missing, empty or has an unmatched key, the name is empty and readPreset
// uses the file stem. Only the last extension is dropped, so "x.y.ompreset" lists as "x.y".
TEST_F(ReadPreset, FillsNameFromTheStemAndPathFromTheFile) {
    struct Case {
        std::string fileName;
        std::string text;
        std::string name;
    };
    const Case cases[] = {
        {"Warm Hall.ompreset", kHeader + "\nname=\nstate=YWJj\n", "Warm Hall"},
        {"x.y.ompreset", kHeader + "\nstate=YWJj\n", "x.y"},
        {"a.ompreset", kHeader + "\nname = x\nstate=YWJj\n", "a"},
        {"b.ompreset", kHeader + "\nname=Stored\nstate=YWJj\n", "Stored"},
    };
    for (const auto& c : cases) {
        const auto file = folder / c.fileName;
        writeText(file, c.text);
        SavedPreset preset;
        std::string error;
        ASSERT_TRUE(readPreset(kPresetFormat, file, preset, error)) << c.fileName << ": " << error;
        EXPECT_EQ(preset.name, c.name);
        // The path is the file exactly as passed in.
        EXPECT_EQ(preset.path, file);
        EXPECT_EQ(preset.state, (Bytes{'a', 'b', 'c'}));
    }
}

// Only a regular file's content is read. Empty, missing, directory, FIFO, dangling-link and
// device-link entries all give the header error with their file name. A link to a real preset
// reads under the link's own path.
TEST_F(ReadPreset, WhatIsNotARegularPresetFileGivesTheHeaderError) {
    writeText(folder / "empty.ompreset", "");
    std::filesystem::create_directory(folder / "folder.ompreset");
    // A reader that opened this FIFO and waited for data would hang this test.
    ASSERT_EQ(::mkfifo((folder / "fifo.ompreset").c_str(), 0600), 0);
    writeText(folder / "real.ompreset", presetText("Real"));
    std::filesystem::create_symlink(folder / "real.ompreset", folder / "link.ompreset");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling.ompreset");
    std::filesystem::create_symlink("/dev/null", folder / "device.ompreset");

    for (const char* name : {"empty.ompreset", "missing.ompreset", "folder.ompreset", "fifo.ompreset",
                             "dangling.ompreset", "device.ompreset"}) {
        SavedPreset preset;
        std::string error;
        EXPECT_FALSE(readPreset(kPresetFormat, folder / name, preset, error)) << name;
        EXPECT_EQ(error, std::string("not an Ombrithal preset: ") + name);
    }
    SavedPreset linked;
    std::string error;
    ASSERT_TRUE(readPreset(kPresetFormat, folder / "link.ompreset", linked, error)) << error;
    EXPECT_EQ(linked.name, "Real");
    EXPECT_EQ(linked.path, folder / "link.ompreset");
}

TEST_F(ReadPreset, RefusesAFileOverOneMebibyteUnread) {
    // The only state line comes after the limit, so reading a prefix would give the state error instead.
    std::string text = kHeader + "\nname=Big\n";
    // The pad line alone is longer than kLargestPresetFile, so the file is over the limit before
    // its state line appears.
    text += "pad=" + std::string(corvandell::presets::kLargestPresetFile, 'x') + "\n";
    text += "state=YWJj\n";
    writeText(folder / "big.ompreset", text);
    SavedPreset preset;
    std::string error;
    EXPECT_FALSE(readPreset(kPresetFormat, folder / "big.ompreset", preset, error));
    EXPECT_EQ(error, "the preset is too large: big.ompreset");

    text = kHeader + "\nstate=YWJj\n";
    // The 5 is "pad=" plus the final LF. With both header lines they sum to exactly
    // kLargestPresetFile, and the next read succeeds, so the limit is inclusive.
    text += "pad=" + std::string(corvandell::presets::kLargestPresetFile - text.size() - 5, 'x') + "\n";
    ASSERT_EQ(text.size(), corvandell::presets::kLargestPresetFile);
    writeText(folder / "limit.ompreset", text);
    EXPECT_TRUE(readPreset(kPresetFormat, folder / "limit.ompreset", preset, error)) << error;
}

class WritePreset : public ::testing::Test {
  protected:
    std::filesystem::path folder = freshFolder("write");
};

// The file holds the header, the name as given and the state as padded base64; the 4 bytes 1, 2,
// 3, 255 give 8 characters.
TEST_F(WritePreset, WritesExactlyThreeLines) {
    std::string error;
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Big Room", {1, 2, 3, 0xFF}, error)) << error;
    EXPECT_EQ(readText(folder / "Big Room.ompreset"), "Ombrithal preset 1\nname=Big Room\nstate=AQID/w==\n");
}

// Line breaks in the name are stored as blanks, so "Two\nWords\r" is stored as "Two Words ". The
// file name drops the trailing blank. All three writes store that same name, so each replaces the
// file instead of taking a numbered one.
TEST_F(WritePreset, StoresLineBreaksInANameAsBlanksAndFindsItsFileAgain) {
    std::string error;
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Two\nWords\r", {7}, error)) << error;
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Two\nWords\r", {8}, error)) << error;
    EXPECT_EQ(readText(folder / "Two Words.ompreset"), "Ombrithal preset 1\nname=Two Words \nstate=CA==\n");
    ASSERT_TRUE(writePreset(kPresetFormat, folder, "Two Words ", {9}, error)) << error;
    EXPECT_EQ(readText(folder / "Two Words.ompreset"), "Ombrithal preset 1\nname=Two Words \nstate=CQ==\n");
    // There is one entry, so no numbered copy or leftover replacement file exists.
    EXPECT_EQ(ombrithal::testing::entriesStartingWith(folder, "Two").size(), 1u);
}

TEST_F(WritePreset, RoundTripsNameAndStateAndCreatesTheFolder) {
    const auto nested = folder / "a" / "b" / "Presets";
    const std::string name = " Caf\xC3\xA9 = \"Sp\xC3\xA4t\" ";  // kept as given: trimming is the caller's
    const Bytes state = ombrithal::testing::sampleState(3);
    std::string error;
    ASSERT_TRUE(writePreset(kPresetFormat, nested, name, state, error)) << error;
    SavedPreset preset;
    // In the file name, '"' becomes '-' and the outer blanks are trimmed, while the stored name
    // keeps both; the three missing folder levels were created by the write.
    ASSERT_TRUE(readPreset(kPresetFormat, nested / "Caf\xC3\xA9 = -Sp\xC3\xA4t-.ompreset", preset, error))
        << error;
    EXPECT_EQ(preset.name, name);
    EXPECT_EQ(preset.state, state);
}

// The working directory is moved into folder, so a relative write, had it happened, would leave
// entries for the final is_empty check.
TEST_F(WritePreset, RefusesAFolderThatIsNotAbsolute) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    struct Case {
        std::filesystem::path folder;
        std::string error;
    };
    const Case cases[] = {
        {"", "there is no preset folder"},
        {"Ombrithal/Presets", "the preset folder is not an absolute path: Ombrithal/Presets"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(writePreset(kPresetFormat, c.folder, "x", {1}, error));
        EXPECT_EQ(error, c.error);
    }
    // The working directory is restored before the check so that later tests do not run inside
    // this folder.
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
