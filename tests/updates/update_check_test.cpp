/*
 * Exercises UpdateCheck on files in a fresh folder. It covers the record's exact bytes and how
 * strictly they are read back, reads that refuse anything but regular files, and whole-file writes
 * under contention. It also covers version parsing, when a notice is shown, the state read at
 * construction, the generation counter, and the opt-out switch. The last tests cover relative
 * folders, environment overrides, default hooks, and a reload racing the switch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "update_check_fixture.hpp"
#include "updates/json.hpp"

namespace {

using corvandell::updates::Notice;
using corvandell::updates::parseVersion;
using corvandell::updates::UpdateCheck;
using corvandell::updates::Version;
using ombrithal::testing::entriesOf;
using ombrithal::testing::feedWith;
using ombrithal::testing::readBytes;
using ombrithal::testing::UpdateCheckFixture;
using ombrithal::testing::writeBytes;
using Record = UpdateCheck::Record;

using UpdateFiles = UpdateCheckFixture;

// GCC 12 at -O3 believes that the clean-up after an entry of this table throws while being built could destroy
// entries not yet built.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(UpdateFiles, TheRecordIsWrittenByteForByte) {
    const struct {
        Record record;
        std::string text;
    } cases[] = {
        {{1700000000, ""}, "{\"version\":1,\"checked_at\":1700000000,\"feed\":\"\"}\n"},
        {{-5, "{}"}, "{\"version\":1,\"checked_at\":-5,\"feed\":\"{}\"}\n"},
        {{std::numeric_limits<long long>::min(), ""},
         "{\"version\":1,\"checked_at\":-9223372036854775808,\"feed\":\"\"}\n"},
        {{0, "{\"a\":\"b\\\\\"}\n\t\x01"},
         "{\"version\":1,\"checked_at\":0,\"feed\":\"{\\\"a\\\":\\\"b\\\\\\\\\\\"}\\n\\t\\u0001\"}\n"},
    };
    const auto check = make();
    for (const auto& c : cases) {
        ASSERT_TRUE(check->writeRecord(c.record));
        EXPECT_EQ(readBytes(recordPath()), c.text);
    }
    // The first case's text has 47 characters up to its closing brace, plus the newline, giving
    // 48.
    EXPECT_EQ(UpdateCheck::recordText({1700000000, ""}).size(), 48u);
    // Only the record itself is left: writing leaves no temporary file behind.
    EXPECT_THAT(entriesOf(folder), ::testing::ElementsAre("updates.json"));
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

TEST_F(UpdateFiles, ARecordReadsBackWhatWasWritten) {
    const auto check = make();
    // Feeds of other JSON kinds (array, string, null) come back verbatim, and so does the smallest
    // time.
    for (const Record& record : {Record{1700000000, feedWith("1.2.0")}, Record{-42, "[1,2]"},
                                 Record{0, "\"x\""}, Record{std::numeric_limits<long long>::min(), "null"}}) {
        ASSERT_TRUE(check->writeRecord(record));
        const Record back = check->readRecord();
        EXPECT_EQ(back.checkedAt, record.checkedAt);
        EXPECT_EQ(back.feed, record.feed);
    }
}

TEST_F(UpdateFiles, TheRecordReaderTakesOnlySoundValues) {
    const std::string head = R"({"checked_at":7,"feed":"{}")";
    // head is 27 bytes, so the padding is 65508 blanks and head + padding + "}" is exactly 65536
    // bytes. One more blank makes 65537, which the reader rejects whole, losing even the valid
    // time and feed.
    const std::string padding(65536 - head.size() - 1, ' ');
    // checked_at must be a JSON number with a whole value that fits a long long: 17e8 counts,
    // while 1700000000.5 and 2^63 do not, and anything else gives 0. The feed must be a string
    // holding valid JSON and is kept as written, blanks included. Each field fails on its own, the
    // first of two equal keys decides, and no "version" key is needed.
    const struct {
        const char* what;
        std::string text;
        long long checkedAt;
        std::string feed;
    } cases[] = {
        {"whole seconds", R"({"checked_at":1700000000,"feed":"{}"})", 1700000000, "{}"},
        {"negative seconds", R"({"checked_at":-5})", -5, ""},
        {"exponent form of a whole number", R"({"checked_at":17e8})", 1700000000, ""},
        {"fraction", R"({"checked_at":1700000000.5})", 0, ""},
        {"string", R"({"checked_at":"1700000000"})", 0, ""},
        {"boolean", R"({"checked_at":true})", 0, ""},
        {"missing", R"({"feed":"[]"})", 0, "[]"},
        {"beyond 64 bits", R"({"checked_at":1e300})", 0, ""},
        {"overflow to infinity", R"({"checked_at":1e999})", 0, ""},
        {"2^63 does not fit", R"({"checked_at":9223372036854775808})", 0, ""},
        {"-2^63 fits", R"({"checked_at":-9223372036854775808})", std::numeric_limits<long long>::min(), ""},
        {"first of two keys counts", R"({"checked_at":"x","checked_at":5})", 0, ""},
        {"feed that is not JSON", R"({"checked_at":1,"feed":"{oops"})", 1, ""},
        {"feed that is a number", R"({"checked_at":1,"feed":12})", 1, ""},
        {"feed of any JSON kind", R"({"feed":" 12 "})", 0, " 12 "},
        {"not an object", R"([1700000000])", 0, ""},
        {"not JSON", "checked_at=1700000000", 0, ""},
        {"empty", "", 0, ""},
        {"65536 bytes", head + padding + "}", 7, "{}"},
        {"65537 bytes", head + padding + " }", 0, ""},
    };
    const auto check = make();
    for (const auto& c : cases) {
        writeRecordText(c.text);
        const Record record = check->readRecord();
        EXPECT_EQ(record.checkedAt, c.checkedAt) << c.what;
        EXPECT_EQ(record.feed, c.feed) << c.what;
    }
}

TEST_F(UpdateFiles, OnlyARegularFileIsReadAndNothingBlocksOrRunsForever) {
    const auto check = make();
    std::filesystem::create_directories(recordPath() / "inside");
    EXPECT_EQ(check->readRecord().checkedAt, 0);
    std::filesystem::remove_all(recordPath());

    // Opening a FIFO that has no writer would block, so readFile must come back empty instead of
    // hanging.
    ASSERT_EQ(::mkfifo(recordPath().c_str(), 0600), 0);  // no writer ever comes
    EXPECT_FALSE(UpdateCheck::readFile(recordPath()));
    std::filesystem::remove(recordPath());

    // Following this link would give endless zeros; readFile must return nothing for it.
    std::filesystem::create_symlink("/dev/zero", recordPath());
    EXPECT_FALSE(UpdateCheck::readFile(recordPath()));
    std::filesystem::remove(recordPath());

    writeBytes(folder / "real.json", R"({"checked_at":3})");
    std::filesystem::create_symlink(folder / "real.json", recordPath());
    EXPECT_EQ(check->readRecord().checkedAt, 3);

    EXPECT_FALSE(UpdateCheck::readFile(folder / "missing"));
    writeBytes(folder / "empty", "");
    // An empty file gives an empty string, which differs from the empty optional of a missing
    // file.
    EXPECT_EQ(UpdateCheck::readFile(folder / "empty"), std::string());
}

TEST_F(UpdateFiles, WritingReplacesTheWholeFileOrFailsWithoutLeftovers) {
    const auto deep = folder / "a" / "b" / "file";
    // writeFile makes the missing parents a and b itself.
    EXPECT_TRUE(UpdateCheck::writeFile(deep, "one"));
    EXPECT_TRUE(UpdateCheck::writeFile(deep, "two"));
    EXPECT_EQ(readBytes(deep), "two");
    EXPECT_THAT(entriesOf(deep.parent_path()), ::testing::ElementsAre("file"));

    // A parent that cannot be made (a file stands there) even when running as root.
    writeBytes(folder / "plain", "x");
    EXPECT_FALSE(UpdateCheck::writeFile(folder / "plain" / "file", "text"));

    std::filesystem::create_directories(folder / "taken" / "inside");
    // A non-empty folder stands where the file would go, so the write fails, and the listing below
    // shows that no temporary entry was left.
    EXPECT_FALSE(UpdateCheck::writeFile(folder / "taken", "text"));
    EXPECT_THAT(entriesOf(folder), ::testing::UnorderedElementsAre("a", "plain", "taken"));
}

TEST_F(UpdateFiles, WritersAtOnceLeaveOneWholeContent) {
    const auto path = folder / "shared";
    std::vector<std::string> contents;
    // The contents are 20000, 21000, 22000 and 23000 bytes, each a single letter, so any torn or
    // mixed read matches none of them.
    for (int w = 0; w < 4; ++w) contents.push_back(std::string(20000 + w * 1000, static_cast<char>('a' + w)));
    ASSERT_TRUE(UpdateCheck::writeFile(path, contents[0]));
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i) UpdateCheck::writeFile(path, contents[static_cast<std::size_t>(w)]);
        });
    int reads = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const auto seen = UpdateCheck::readFile(path);
            // On failure, ASSERT_TRUE returns from this lambda only, ending the reader; the
            // failure is still recorded and the writers keep going.
            ASSERT_TRUE(seen);
            EXPECT_THAT(contents, ::testing::Contains(*seen));
            ++reads;
        }
    });
    for (auto& t : writers) t.join();
    // The flag is set only after every writer has finished, so the reader keeps checking until the
    // last write is done.
    done = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_THAT(contents, ::testing::Contains(*readBytes(path)));
    EXPECT_THAT(entriesOf(folder), ::testing::ElementsAre("shared"));
}

// A version is exactly three dot-separated groups of one to four ASCII digits, and leading zeros
// are dropped. Signs, blanks, prefixes, suffixes, empty groups and five-digit groups all give no
// version.
TEST(UpdateVersion, ParsesExactlyThreeGroupsOfAtMostFourDigits) {
    const struct {
        const char* text;
        std::optional<Version> version;
    } cases[] = {
        {"1.1.0", Version{1, 1, 0}},
        {"01.02.003", Version{1, 2, 3}},
        {"9999.9999.9999", Version{9999, 9999, 9999}},
        {"0.0.0", Version{0, 0, 0}},
        {"10000.0.0", std::nullopt},
        {"1.1", std::nullopt},
        {"1.1.0.1", std::nullopt},
        {"V1.2.0", std::nullopt},
        {"1.2.0-beta", std::nullopt},
        {" 1.2.0", std::nullopt},
        {"1.2.0 ", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"1.\xD9\xA1.0", std::nullopt},  // ARABIC-INDIC DIGIT ONE
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.version) << c.text;
}

// The installed version is 1.1.0 from config(). A notice needs a feed version that parses and is
// newer, and it keeps the feed's spelling, so 01.02.003 stays as written. The page must start with
// exactly one slash, be at most 100 bytes, and contain no blanks, ?, full stops or non-ASCII. The
// checks run after JSON decoding, so "/\/x" becomes "//x" and fails.
TEST_F(UpdateFiles, ANoticeNeedsANewerVersionAndAPageOnTheMakersSite) {
    const struct {
        const char* what;
        std::string feed;
        std::optional<std::string> version;  // of the notice; empty: no notice
        // This field is left empty by the cases that expect no notice.
        std::string url = {};
    } cases[] = {
        {"newer patch", feedWith("1.1.1"), "1.1.1", "https://www.corvandell.example/ombrithal"},
        {"the same version", feedWith("1.1.0"), std::nullopt},
        {"older", feedWith("1.0.9"), std::nullopt},
        {"two groups", feedWith("1.1"), std::nullopt},
        {"four groups", feedWith("1.1.0.1"), std::nullopt},
        {"prefix", feedWith("V1.2.0"), std::nullopt},
        {"suffix", feedWith("1.2.0-beta"), std::nullopt},
        {"five digits", feedWith("10000.0.0"), std::nullopt},
        {"compared as numbers", feedWith("1.10.0"), "1.10.0", "https://www.corvandell.example/ombrithal"},
        {"leading zeros kept as given", feedWith("01.02.003"), "01.02.003",
         "https://www.corvandell.example/ombrithal"},
        {"root page", feedWith("1.2.0", "/"), "1.2.0", "https://www.corvandell.example/"},
        {"page with #", feedWith("1.2.0", "/a/b#c"), "1.2.0", "https://www.corvandell.example/a/b#c"},
        {"page with - and _", feedWith("1.2.0", "/x-y_z"), "1.2.0", "https://www.corvandell.example/x-y_z"},
        {"100-byte page", feedWith("1.2.0", "/" + std::string(99, 'p')), "1.2.0",
         "https://www.corvandell.example/" + std::string(99, 'p')},
        {"101-byte page", feedWith("1.2.0", "/" + std::string(100, 'p')), std::nullopt},
        {"empty page", feedWith("1.2.0", ""), std::nullopt},
        {"another host", feedWith("1.2.0", "//elsewhere"), std::nullopt},
        {"a scheme", feedWith("1.2.0", "javascript:alert(1)"), std::nullopt},
        {"relative page", feedWith("1.2.0", "a/b"), std::nullopt},
        {"blank in page", feedWith("1.2.0", "/a b"), std::nullopt},
        {"query", feedWith("1.2.0", "/a?b=c"), std::nullopt},
        {"full stop", feedWith("1.2.0", "/a.html"), std::nullopt},
        {"non-ASCII", feedWith("1.2.0", "/\xC3\xA9"), std::nullopt},
        {"escaped slash still a second slash", R"({"ombrithal":{"version":"1.2.0","page":"/\/x"}})",
         std::nullopt},
        {"first product entry counts", R"({"ombrithal":7,"ombrithal":{"version":"1.2.0","page":"/"}})",
         std::nullopt},
        {"version not a string", R"({"ombrithal":{"version":1.2,"page":"/"}})", std::nullopt},
        {"page not a string", R"({"ombrithal":{"version":"1.2.0","page":["/"]}})", std::nullopt},
        {"another product only", R"({"other":{"version":"9.0.0","page":"/"}})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"array", "[" + feedWith("1.2.0") + "]", std::nullopt},
        {"not JSON", "{", std::nullopt},
        {"no feed", "", std::nullopt},
    };
    const auto check = make();
    for (const auto& c : cases) {
        // A record time of 1 still yields notices, so the record's age does not gate noticeFrom.
        const auto notice = check->noticeFrom({1, c.feed});
        ASSERT_EQ(notice.has_value(), c.version.has_value()) << c.what;
        if (notice) {
            EXPECT_EQ(notice->version, *c.version) << c.what;
            EXPECT_EQ(notice->url, c.url) << c.what;
        }
    }
}

TEST_F(UpdateFiles, AnUnreadableInstalledVersionGivesNoNotice) {
    auto c = config();
    c.version = "1.1";
    const UpdateCheck check(c);
    // "1.1" has only two groups, so the installed version does not parse and even 9.0.0 counts as
    // not newer.
    EXPECT_FALSE(check.noticeFrom({1, feedWith("9.0.0")}));
}

TEST_F(UpdateFiles, ConstructionReadsTheStateOnce) {
    // Any kind of entry at the opt-out path turns checking off, even a link to nothing, so its
    // presence is tested without following links. The generation stays 0 only when there is
    // neither an opt-out nor a notice.
    enum Entry { none, file, folderEntry, link, danglingLink, newerRecord };
    const struct {
        const char* what;
        Entry entry;
        int enabled;
        bool notice;
        int generation;
    } cases[] = {
        {"no files", none, 1, false, 0},
        {"opt-out file", file, 0, false, 1},
        {"opt-out folder", folderEntry, 0, false, 1},
        {"opt-out link to a file", link, 0, false, 1},
        {"opt-out link to nothing", danglingLink, 0, false, 1},
        {"record announcing a newer version", newerRecord, 1, true, 1},
    };
    for (const auto& c : cases) {
        // Each case gets a new folder whose last part does not exist yet, so construction must
        // cope with a missing folder.
        folder = ombrithal::testing::freshFolder("construction") / "not-yet-made";
        switch (c.entry) {
            case none:
                break;
            case file:
                writeBytes(offPath(), "x");
                break;
            case folderEntry:
                std::filesystem::create_directories(offPath());
                break;
            case link:
                writeBytes(folder / "target", "x");
                std::filesystem::create_symlink(folder / "target", offPath());
                break;
            case danglingLink:
                std::filesystem::create_directories(folder);
                std::filesystem::create_symlink(folder / "nothing", offPath());
                break;
            case newerRecord:
                writeRecord({now, feedWith("1.2.0")});
                break;
        }
        // The link cases also hold a record announcing 1.2.0, which shows that the opt-out hides a
        // notice.
        if (c.entry == link || c.entry == danglingLink) writeRecord({now, feedWith("1.2.0")});
        const auto check = make();
        EXPECT_EQ(enabledOf(*check), c.enabled) << c.what;
        EXPECT_EQ(check->notice().has_value(), c.notice) << c.what;
        EXPECT_EQ(generationOf(*check), c.generation) << c.what;
    }
}

// The generation follows the notice shown, meaning its version and page, not the record. It is 1
// after construction and is unchanged by a plain reload or a new time. It becomes 2 for a new
// page, 3 for a new version, and 4 once 1.1.0 is no longer newer.
TEST_F(UpdateFiles, TheGenerationRisesOnlyWhenWhatIsShownChanges) {
    writeRecord({now, feedWith("1.2.0", "/one")});
    const auto check = make();
    EXPECT_EQ(generationOf(*check), 1);
    check->reload();
    EXPECT_EQ(generationOf(*check), 1) << "unchanged notice";
    writeRecord({now + 1, feedWith("1.2.0", "/one")});
    check->reload();
    EXPECT_EQ(generationOf(*check), 1) << "only the time changed";
    writeRecord({now, feedWith("1.2.0", "/two")});
    check->reload();
    EXPECT_EQ(generationOf(*check), 2) << "same version, another page";
    EXPECT_EQ(check->notice()->url, "https://www.corvandell.example/two");
    writeRecord({now, feedWith("1.3.0", "/two")});
    check->reload();
    EXPECT_EQ(generationOf(*check), 3) << "another version";
    writeRecord({now, feedWith("1.1.0", "/two")});
    check->reload();
    EXPECT_EQ(generationOf(*check), 4) << "the notice went";
    EXPECT_FALSE(check->notice());
}

TEST_F(UpdateFiles, TheSwitchWritesAndRemovesTheOptOutFile) {
    writeRecord({now, feedWith("1.2.0")});
    const auto check = make();
    ASSERT_TRUE(check->notice());
    const int start = generationOf(*check);

    // Switching off writes the opt-out file with a fixed 74-byte text, hides the notice at once
    // and raises the generation by one.
    check->setEnabled(false);
    EXPECT_EQ(readBytes(offPath()),
              "The Corvandell plug-ins do not check for updates while this file is here.\n");
    EXPECT_EQ(readBytes(offPath())->size(), 74u);
    EXPECT_EQ(enabledOf(*check), 0);
    EXPECT_FALSE(check->notice()) << "switched off, nothing is shown";
    EXPECT_EQ(generationOf(*check), start + 1);
    check->setEnabled(false);
    EXPECT_EQ(generationOf(*check), start + 1) << "a second switch-off changes nothing shown";

    // Switching on removes the file and brings the notice back from the record, which switching
    // off left in place.
    check->setEnabled(true);
    EXPECT_FALSE(std::filesystem::exists(offPath()));
    EXPECT_EQ(enabledOf(*check), 1);
    EXPECT_TRUE(check->notice()) << "switched on, the notice is back";
    EXPECT_EQ(generationOf(*check), start + 2);
    EXPECT_THAT(entriesOf(folder), ::testing::ElementsAre("updates.json"));
}

TEST_F(UpdateFiles, SwitchingOffMakesTheFolderAndAFolderInTheWayKeepsCheckingOff) {
    // This folder does not exist yet, so switching off must create it in order to write the
    // opt-out file.
    folder /= "made-by-the-switch";
    const auto check = make();
    check->setEnabled(false);
    EXPECT_EQ(enabledOf(*check), 0);
    EXPECT_EQ(generationOf(*check), 1);

    std::filesystem::remove(offPath());
    std::filesystem::create_directories(offPath() / "inside");
    // The enabled state follows what is on disk: removing the folder fails, so checking stays off.
    check->setEnabled(true);
    EXPECT_EQ(enabledOf(*check), 0) << "a folder that is not empty cannot be removed";
    EXPECT_TRUE(std::filesystem::is_directory(offPath()));
}

TEST_F(UpdateFiles, AFolderThatIsNotAbsoluteIsNeverUsed) {
    const auto working = std::filesystem::current_path();
    // Working inside the test folder means anything written through a relative path lands here,
    // where the final listing would show it.
    std::filesystem::current_path(folder);
    for (const char* relative : {"", "Corvandell/Updates"}) {
        auto c = config();
        c.directory = relative;
        UpdateCheck check(c);
        check.setEnabled(false);
        EXPECT_EQ(enabledOf(check), 1) << relative;
        EXPECT_FALSE(check.writeRecord({now, "{}"})) << relative;
        now += 1000;
        check.checkIfDue();
        EXPECT_TRUE(fetched.empty()) << "no claim, no fetch";
    }
    std::filesystem::current_path(working);
    EXPECT_TRUE(entriesOf(folder).empty());
}

TEST_F(UpdateFiles, TheEnvironmentReplacesTheFeedAndTheFolderWhenSetAndNotEmpty) {
    const auto other = ombrithal::testing::freshFolder("elsewhere");
    const struct {
        const char* url;
        const char* directory;
        std::string expectedUrl;
        std::filesystem::path expectedDirectory;
    } cases[] = {
        {nullptr, nullptr, kFeedAddress, folder},
        {"", "", kFeedAddress, folder},
        {"https://127.0.0.1:9/updates.json", other.c_str(), "https://127.0.0.1:9/updates.json", other},
    };
    // Unset and empty variables both leave the configured feed and folder in place. A non-empty
    // pair replaces both, and the record and opt-out paths follow the folder.
    for (const auto& c : cases) {
        for (const auto& [name, value] : {std::pair{corvandell::updates::kFeedUrlVariable, c.url},
                                          std::pair{corvandell::updates::kFolderVariable, c.directory}}) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        const auto check = make();
        EXPECT_EQ(check->config.feedUrl, c.expectedUrl);
        EXPECT_EQ(check->config.directory, c.expectedDirectory);
        EXPECT_EQ(check->recordFile(), c.expectedDirectory / "updates.json");
        EXPECT_EQ(check->offFile(), c.expectedDirectory / "updates-off");
    }
}

TEST_F(UpdateFiles, EmptyHooksGetTheirDefaults) {
    auto c = config();
    // Null hooks are replaced at construction: the clock gives system time in whole seconds, the
    // network hook answers true here, and fetch is the default one.
    c.clock = nullptr;
    c.fetch = nullptr;
    c.networkAllowed = nullptr;
    const UpdateCheck check(c);
    // This time is taken after construction but before the clock is called, so the clock's value
    // must be at least this; the 5-second margin allows for a slow machine.
    const long long before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_GE(check.config.clock(), before);
    EXPECT_LE(check.config.clock(), before + 5);
    EXPECT_TRUE(check.config.networkAllowed());
    // Only https is fetched: this address makes no request at all.
    EXPECT_EQ(check.config.fetch("http://127.0.0.1:9/updates.json", {}).status, 0);
}

// A reading taken before the switch must never be published after it: right after the switch returns, the
// state shown is the switch's, however a reload on another thread interleaves.
TEST_F(UpdateFiles, AReloadOnAnotherThreadNeverUndoesTheSwitch) {
    // A large feed makes the other thread's reading long, so it often straddles the switch.
    std::string feed = R"({"ombrithal":{"version":"1.2.0","page":"/"},"padding":[)";
    // About 36 KB of numbers stays under the reader's 65536-byte limit, so the reload's parse
    // succeeds but takes long.
    for (int i = 0; i < 6000; ++i) feed += i ? ",1.5e3" : "1.5e3";
    feed += "]}";
    writeRecord({now, feed});
    const auto check = make();
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        // Each round starts switched on, so switching off is a real change that a stale reload
        // could undo.
        check->setEnabled(true);
        std::atomic<bool> go{false};
        std::thread other([&] {
            // Busy-waiting instead of sleeping lets reload start as close as possible to the
            // switch.
            while (!go.load()) {
            }
            check->reload();
        });
        go = true;
        check->setEnabled(false);
        other.join();
        // Failed rounds are counted rather than asserted, so all 200 rounds run and the total
        // shows how often the switch was undone.
        if (enabledOf(*check) != 0 || check->notice()) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
