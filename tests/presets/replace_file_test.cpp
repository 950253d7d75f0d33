/*
 * Exercises the preset file helpers against a real folder: replaceFile writes new content through
 * a temporary and swaps it in, replaceThrough makes one such attempt through a given temporary
 * name, and deleteNamedFile removes one entry. Each ReplaceFile test works in its own folder, and
 * temporariesOf lists every leftover whose name starts with the target's name plus ".partial". The
 * checks cover byte-exact content, failures that leave the old state and no temporary, symbolic
 * links planted at temporary names, and a writer process killed at random moments.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "presets/files.hpp"
#include "support/test_environment.hpp"
#include "tests/presets/preset_fixtures.hpp"

namespace {

using corvandell::files::deleteNamedFile;
using corvandell::files::replaceFile;
using corvandell::files::replaceThrough;
using corvandell::files::TemporaryOutcome;
using ombrithal::testing::entriesStartingWith;
using ombrithal::testing::readText;
using ombrithal::testing::writeText;

class ReplaceFile : public ::testing::Test {
  protected:
    // Made once per test, since gtest builds a new fixture object for each test.
    std::filesystem::path folder = ombrithal::testing::freshFolder("replace");

    std::vector<std::string> temporariesOf(const std::filesystem::path& target) {
        // The prefix matches both the fixed "<name>.partial" and any "<name>.partial-…" temporary,
        // so no leftover escapes the check.
        return entriesStartingWith(target.parent_path(), target.filename().string() + ".partial");
    }
};

TEST_F(ReplaceFile, WritesExactlyTheNewContentAndCreatesMissingFolders) {
    const auto target = folder / "a" / "b" / "x.ompreset";
    // The explicit length 11 keeps the leading NUL byte, which the C-string constructor would stop
    // at. The sizes go up and down (6, 11, 0, 100000 bytes), so a shorter write after a longer one
    // must not keep old bytes.
    const std::string contents[] = {"first\n", std::string("\0\r\n\xFF binary", 11), "",
                                    std::string(100000, 'z')};
    for (const auto& content : contents) {
        std::string error;
        ASSERT_TRUE(replaceFile(target, content, error)) << error;
        EXPECT_EQ(readText(target), content);
        EXPECT_TRUE(temporariesOf(target).empty());
    }
}

TEST_F(ReplaceFile, AFailureLeavesTheOldTargetAndNoTemporary) {
    // A regular file where the target's parent folder must be, so the folders cannot be created.
    writeText(folder / "plain", "a file where a folder should be");
    const auto underFile = folder / "plain" / "x.ompreset";

    const auto busy = folder / "Busy.ompreset";  // a non-empty folder cannot be renamed over
    std::filesystem::create_directory(busy);
    writeText(busy / "inside", "keep me");

    // Both targets must fail the same way, with the full path in the message.
    for (const auto& target : {underFile, busy}) {
        std::string error;
        EXPECT_FALSE(replaceFile(target, "new", error)) << target;
        EXPECT_EQ(error, "could not write " + target.string());
    }
    EXPECT_EQ(readText(folder / "plain"), "a file where a folder should be");
    EXPECT_EQ(readText(busy / "inside"), "keep me");
    EXPECT_TRUE(temporariesOf(busy).empty());
}

TEST_F(ReplaceFile, AReadOnlyFolderFailsCleanly) {
    // Root ignores permission bits, so the write would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    writeText(locked / "x.ompreset", "old");
    // Read and search only: the old file stays readable, but no temporary can be created in the
    // folder.
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string error;
    EXPECT_FALSE(replaceFile(locked / "x.ompreset", "new", error));
    // Restored right after the call, before the checks, so the reads below and the later folder
    // cleanup are not blocked.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_EQ(error, "could not write " + (locked / "x.ompreset").string());
    EXPECT_EQ(readText(locked / "x.ompreset"), "old");
    EXPECT_TRUE(temporariesOf(locked / "x.ompreset").empty());
}

TEST_F(ReplaceFile, APlantedLinkAtATemporaryNameChangesNothingOutside) {
    const auto outside = folder / "outside.txt";
    writeText(outside, "precious");
    const auto target = folder / "Big Room.ompreset";
    writeText(target, "old");

    // The name is refused, not written through, and the link is left for whoever planted it.
    const auto planted = folder / "Big Room.ompreset.partial-planted";
    std::filesystem::create_symlink(outside, planted);
    // Any existing entry at the temporary name, even a link, counts as taken; nothing is written
    // through it.
    EXPECT_EQ(replaceThrough(target, planted, "evil"), TemporaryOutcome::nameTaken);
    EXPECT_EQ(readText(outside), "precious");
    EXPECT_EQ(readText(target), "old");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));

    // The obvious fixed name is no way in either, and the replacement still succeeds.
    std::filesystem::create_symlink(outside, folder / "Big Room.ompreset.partial");
    std::string error;
    // With the fixed ".partial" name taken by a link, replaceFile must still find a free temporary
    // name and succeed.
    ASSERT_TRUE(replaceFile(target, "new", error)) << error;
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(readText(outside), "precious");
    // The rename puts a regular file at the target rather than following or copying a link.
    EXPECT_FALSE(std::filesystem::is_symlink(target));
}

TEST_F(ReplaceFile, OneAttemptUsesOnlyAFreeTemporaryName) {
    const auto target = folder / "T.ompreset";
    const auto temporary = folder / "T.ompreset.partial-check";
    writeText(temporary, "");
    // Even an empty regular file at the temporary name makes the single attempt report nameTaken.
    EXPECT_EQ(replaceThrough(target, temporary, "x"), TemporaryOutcome::nameTaken);
    std::filesystem::remove(temporary);
    EXPECT_EQ(replaceThrough(target, temporary, "x"), TemporaryOutcome::replaced);
    // On success the temporary has been renamed onto the target, so nothing is left under its
    // name.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(readText(target), "x");
}

TEST(DeleteNamedFile, RemovesOnlyWhatIsThereAndSaysWhich) {
    const auto folder = ombrithal::testing::freshFolder("delete");
    writeText(folder / "a.ompreset", "a");
    std::string error;
    EXPECT_TRUE(deleteNamedFile(folder / "a.ompreset", error)) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "a.ompreset"));

    EXPECT_FALSE(deleteNamedFile(folder / "a.ompreset", error));
    // Unlike replaceFile, the delete error names only the file, not its full path; deleting a
    // missing file fails.
    EXPECT_EQ(error, "could not delete a.ompreset");

    std::filesystem::create_directory(folder / "full.ompreset");
    writeText(folder / "full.ompreset" / "inside", "x");
    EXPECT_FALSE(deleteNamedFile(folder / "full.ompreset", error));
    EXPECT_EQ(error, "could not delete full.ompreset");
    EXPECT_TRUE(std::filesystem::exists(folder / "full.ompreset" / "inside"));

    writeText(folder / "target", "kept");
    std::filesystem::create_symlink(folder / "target", folder / "link.ompreset");
    // Only the link is removed; the file it points to keeps its content.
    EXPECT_TRUE(deleteNamedFile(folder / "link.ompreset", error));
    EXPECT_EQ(readText(folder / "target"), "kept");
}

// A writer killed at any moment leaves the old content or the new, complete; leftovers are never listed.
TEST(ReplaceFileKilled, LeavesTheOldOrTheNewFileNeverATornOne) {
    const auto folder = ombrithal::testing::freshFolder("killed");
    const auto target = folder / "Kill.ompreset";
    // The two contents differ in both length (300000 against 200004 bytes) and bytes, so any mix
    // of them fails the check below.
    const std::string first(300000, 'a');
    const std::string second = std::string(200000, 'b') + "end\n";
    writeText(target, first);

    // A fixed seed makes the spin lengths, and so roughly the kill points, the same from run to
    // run.
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        // The child writes one byte once it runs, so the parent starts timing the kill only after
        // the writer has started.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            const char go = 'g';
            if (::write(ready[1], &go, 1) != 1) ::_exit(2);
            std::string error;
            // Endless on purpose: only SIGKILL ends the child, and it alternates second, first,
            // second, … from i = 0.
            for (unsigned i = 0;; ++i) replaceFile(target, i % 2 ? first : second, error);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        // Spin rather than sleep so the kill lands at a different point of a write each round.
        volatile unsigned spin = 0;
        for (unsigned i = random() % 15000000; i > 0; --i) spin = spin + 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms the child died of the signal rather than leaving through _exit.
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string now = readText(target);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
    // Temporaries left by killed writers do not end in ".ompreset", so the preset listing still
    // shows the target alone.
    EXPECT_EQ(corvandell::files::filesWithExtension(folder, ".ompreset"),
              std::vector<std::filesystem::path>{target});
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() == target) continue;
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a starts-with test: every other entry must be a
        // "Kill.ompreset.partial-" temporary.
        EXPECT_EQ(name.rfind("Kill.ompreset.partial-", 0), 0u) << name;
    }
}

}  // namespace
