/*
 * Tests how presets are found on disk. filesWithExtension picks candidates by name and file type
 * only. listPresets reads each candidate with the preset format and keeps the readable ones
 * sorted. userPresetDirectory joins the product folder to an absolute base, and
 * iplug::AppSupportPath picks that base from XDG_DATA_HOME and HOME. The last tests run the whole
 * chain through presetDirectory and savedPresets, with UserFolderEnvironment saving and restoring
 * the two variables around each test.
 */
#include "presets/preset_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/iplug/app_support_path.hpp"
#include "presets/files.hpp"
#include "presets/user_presets.hpp"
#include "support/test_environment.hpp"
#include "tests/presets/preset_fixtures.hpp"

namespace {

using corvandell::files::filesWithExtension;
using corvandell::presets::listPresets;
using corvandell::presets::SavedPreset;
using corvandell::presets::userPresetDirectory;
using ombrithal::offline::kPresetFormat;
using ombrithal::testing::freshFolder;
using ombrithal::testing::presetText;
using ombrithal::testing::sampleState;
using ombrithal::testing::writeText;

// Collects the names in list order, so one assertion checks the whole ordering.
std::vector<std::string> namesOf(const std::vector<SavedPreset>& presets) {
    std::vector<std::string> names;
    for (const auto& p : presets) names.push_back(p.name);
    return names;
}

// Stored names are compared as bytes. Upper case therefore sorts before lower case, a prefix sorts
// before its longer form, and '~' (0x7E) sorts before the 0xC3 lead byte. File names play no part:
// B.ompreset lists as "zeta", and c.ompreset, with no name line, lists under its stem "c".
TEST(ListPresets, SortsByStoredNameAsBytes) {
    const auto folder = freshFolder("order");
    writeText(folder / "B.ompreset", presetText("zeta"));
    writeText(folder / "a.ompreset", presetText("Alpha"));
    writeText(folder / "c.ompreset", "Ombrithal preset 1\nstate=YWJj\n");
    writeText(folder / "d.ompreset", presetText("alpha"));
    writeText(folder / "e.ompreset", presetText("Alph"));
    writeText(folder / "f.ompreset", presetText("\xC3\x89t\xC3\xA9"));
    writeText(folder / "g.ompreset", presetText("~tilde"));
    const auto presets = listPresets(kPresetFormat, folder);
    EXPECT_EQ(namesOf(presets), (std::vector<std::string>{"Alph", "Alpha", "alpha", "c", "zeta", "~tilde",
                                                          "\xC3\x89t\xC3\xA9"}));
    // Each entry also carries its path and its decoded state, not just the name.
    EXPECT_EQ(presets[1].path, folder / "a.ompreset");
    EXPECT_EQ(presets[1].state, sampleState());
}

// Hidden files are listed, but a file named only ".ompreset" is not, and the extension match is
// case-sensitive. Damaged state, another header, other extensions, partial files, subfolders and
// their contents, and broken links are dropped. A link to a preset outside the folder is listed
// under the link's path.
TEST(ListPresets, LeavesOutWhatIsNotAReadablePresetOfThisFormat) {
    const auto folder = freshFolder("leftout");
    writeText(folder / "good.ompreset", presetText("Good"));
    writeText(folder / ".hidden.ompreset", presetText("Hidden"));
    writeText(folder / "upper.OMPRESET", presetText("Upper"));
    writeText(folder / ".ompreset", presetText("Bare"));
    writeText(folder / "damaged.ompreset", "Ombrithal preset 1\nname=Damaged\nstate=@@@@\n");
    writeText(folder / "other.ompreset", "Another preset 1\nname=Other\nstate=YWJj\n");
    writeText(folder / "notes.txt", presetText("Notes"));
    writeText(folder / "good.ompreset.partial-a1b2c3", presetText("Partial"));
    std::filesystem::create_directory(folder / "x.ompreset");
    writeText(folder / "x.ompreset" / "inner.ompreset", presetText("Inner"));
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken.ompreset");
    const auto outside = freshFolder("outside");
    writeText(outside / "real.ompreset", presetText("Linked"));
    std::filesystem::create_symlink(outside / "real.ompreset", folder / "link.ompreset");

    const auto presets = listPresets(kPresetFormat, folder);
    EXPECT_EQ(namesOf(presets), (std::vector<std::string>{"Good", "Hidden", "Linked"}));
    EXPECT_EQ(presets[2].path, folder / "link.ompreset");
}

// Equal stored names are ordered by path, so a.ompreset precedes z.ompreset although z was written
// first.
TEST(ListPresets, KeepsDuplicateNamesAdjacentInPathOrder) {
    const auto folder = freshFolder("duplicates");
    writeText(folder / "z.ompreset", presetText("Same", sampleState(1)));
    writeText(folder / "m.ompreset", presetText("Other"));
    writeText(folder / "a.ompreset", presetText("Same", sampleState(2)));
    const auto presets = listPresets(kPresetFormat, folder);
    ASSERT_EQ(namesOf(presets), (std::vector<std::string>{"Other", "Same", "Same"}));
    EXPECT_EQ(presets[1].path, folder / "a.ompreset");
    EXPECT_EQ(presets[2].path, folder / "z.ompreset");
}

// The generic listing looks at names and file types only, never at the content.
TEST(FilesWithExtension, TakesRegularFilesWithExactlyThatExtensionAndNothingElse) {
    const auto folder = freshFolder("files");
    const auto outside = freshFolder("files-outside");
    writeText(folder / "a.ompreset", "not a preset at all");
    writeText(folder / ".h.ompreset", "");
    writeText(outside / "real", "x");
    std::filesystem::create_symlink(outside / "real", folder / "link.ompreset");
    writeText(folder / "upper.OMPRESET", "x");
    writeText(folder / ".ompreset", "x");
    writeText(folder / "a.ompreset.partial-0123", "x");
    writeText(folder / "a.ompreset.txt", "x");
    std::filesystem::create_directory(folder / "dir.ompreset");
    std::filesystem::create_directory_symlink(outside, folder / "dirlink.ompreset");
    std::filesystem::create_symlink(folder / "nowhere", folder / "broken.ompreset");
    std::filesystem::create_symlink("/dev/null", folder / "device.ompreset");
    ASSERT_EQ(::mkfifo((folder / "fifo.ompreset").c_str(), 0600), 0);

    // Directory order is unspecified, so the result is sorted before the comparison.
    auto files = filesWithExtension(folder, ".ompreset");
    std::sort(files.begin(), files.end());
    // Content is never read: a.ompreset is no preset and .h.ompreset is empty, yet both are
    // returned. A link to a regular file counts; directories, directory links, broken links,
    // device links and FIFOs do not.
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{folder / ".h.ompreset", folder / "a.ompreset",
                                                         folder / "link.ompreset"}));
    // Case must match exactly in both directions.
    EXPECT_EQ(filesWithExtension(folder, ".OMPRESET"),
              std::vector<std::filesystem::path>{folder / "upper.OMPRESET"});
}

// Listing a missing folder creates nothing, and a path naming a plain file or an empty path yields
// no entries.
TEST(ListPresets, AMissingOrPlainFolderGivesNothing) {
    const auto folder = freshFolder("missing");
    EXPECT_TRUE(listPresets(kPresetFormat, folder / "none").empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    writeText(folder / "file", "x");
    EXPECT_TRUE(listPresets(kPresetFormat, folder / "file").empty());
    EXPECT_TRUE(filesWithExtension("", ".ompreset").empty());
}

// An empty or relative base gives an empty path rather than one under the working directory.
TEST(UserPresetDirectory, IsInsideAnAbsoluteBaseOnly) {
    EXPECT_EQ(userPresetDirectory(kPresetFormat, "/home/u/.local/share"),
              std::filesystem::path("/home/u/.local/share/Ombrithal/Presets"));
    EXPECT_TRUE(userPresetDirectory(kPresetFormat, "").empty());
    EXPECT_TRUE(userPresetDirectory(kPresetFormat, "relative/share").empty());
}

// Sets the two variables for one case and puts the process's own back afterwards.
class UserFolderEnvironment : public ::testing::Test {
  protected:
    // Runs after every test, even a failed one, and puts back the values captured when the fixture
    // was built.
    void TearDown() override {
        restore("HOME", home);
        restore("XDG_DATA_HOME", data);
    }

    // nullopt unsets the variable, which is different from setting it to ""; the cases use both.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

  private:
    // The value is copied into a string at once, because a later setenv may overwrite what getenv
    // returned.
    static std::optional<std::string> current(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) { set(name, value); }

    // Captured at construction, before the test body changes either variable.
    std::optional<std::string> home = current("HOME");
    std::optional<std::string> data = current("XDG_DATA_HOME");
};

TEST_F(UserFolderEnvironment, AppSupportPathFollowsXdgThenHome) {
    struct Case {
        std::optional<std::string> data;
        std::optional<std::string> home;
        std::string expected;
    };
    // XDG_DATA_HOME is used only when absolute; otherwise "/.local/share" is added to HOME without
    // doubling its trailing slash. An unset, empty or relative HOME gives "". "~/data" is not
    // expanded, so it counts as relative.
    const Case cases[] = {
        {"/data", "/home/u", "/data"},
        {"relative", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {std::nullopt, "/home/u/", "/home/u/.local/share"},
        {std::nullopt, "/", "/.local/share"},
        {std::nullopt, "home/u", ""},
        {std::nullopt, "", ""},
        {std::nullopt, std::nullopt, ""},
        {"~/data", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        set("XDG_DATA_HOME", c.data);
        set("HOME", c.home);
        // The string starts stale to show that AppSupportPath overwrites it, even with an empty
        // result.
        std::string path = "stale";
        iplug::AppSupportPath(path);
        EXPECT_EQ(path, c.expected) << c.data.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

// Listing before the folder exists returns nothing and creates nothing; a preset written there
// afterwards is found.
TEST_F(UserFolderEnvironment, ThePluginsPresetsLiveInTheUserDataFolder) {
    const auto data = freshFolder("data");
    set("XDG_DATA_HOME", data.string());
    EXPECT_EQ(ombrithal::offline::presetDirectory(), data / "Ombrithal" / "Presets");
    EXPECT_TRUE(ombrithal::offline::savedPresets().empty());
    EXPECT_TRUE(std::filesystem::is_empty(data));  // listing creates nothing

    std::filesystem::create_directories(data / "Ombrithal" / "Presets");
    writeText(data / "Ombrithal" / "Presets" / "p.ompreset", presetText("Mine"));
    EXPECT_EQ(namesOf(ombrithal::offline::savedPresets()), std::vector<std::string>{"Mine"});
}

// Without either variable the preset folder is empty, and a relative Ombrithal/Presets holding a
// preset under the working directory is not used.
TEST_F(UserFolderEnvironment, WithoutAUserDataFolderThereAreNoPresetsAndNothingIsCreated) {
    const auto work = freshFolder("cwd");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    std::filesystem::create_directories(work / "Ombrithal" / "Presets");
    writeText(work / "Ombrithal" / "Presets" / "p.ompreset", presetText("Stray"));
    set("XDG_DATA_HOME", std::nullopt);
    set("HOME", std::nullopt);
    const auto folder = ombrithal::offline::presetDirectory();
    const auto presets = ombrithal::offline::savedPresets();
    // The working directory is restored as soon as the two calls are done, before any check.
    std::filesystem::current_path(before);
    EXPECT_TRUE(folder.empty());
    EXPECT_TRUE(presets.empty());  // the working directory's folder is not ours
}

}  // namespace
