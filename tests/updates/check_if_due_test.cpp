/*
 * Tests UpdateCheck::checkIfDue through UpdateCheckFixture, which supplies the clock value `now`,
 * the canned `answer`, the list of `fetched` addresses, a `duringFetch` hook, the stop token the
 * fetch received, and the record `folder`. Cases that write records take a fresh folder from
 * freshFolder, so no record carries over between them. A check is due when the record is at least
 * 600 s old, lies in the future, or is missing. The claim, a record with the current time and the
 * old feed, is written before the fetch. Only a 200 answer whose body is a JSON object, and whose
 * record would fit, replaces the stored feed. Stops, switches and throwing hooks end the pass with
 * at most the claim written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <stop_token>

#include "update_check_fixture.hpp"

namespace {

using corvandell::platform::HttpResult;
using corvandell::updates::UpdateCheck;
using ombrithal::testing::entriesOf;
using ombrithal::testing::feedWith;
using ombrithal::testing::readBytes;
using ombrithal::testing::UpdateCheckFixture;
using ombrithal::testing::writeBytes;
using Record = UpdateCheck::Record;

// The extremes of the clock: the difference between kMax and kMin does not fit in a long long, yet
// the cases expect a plain due-or-not answer there.
constexpr long long kMin = std::numeric_limits<long long>::min();
constexpr long long kMax = std::numeric_limits<long long>::max();
// 2^62: exact as a JSON number, which the record holds as a double.
constexpr long long kFar = 4611686018427387904;

// Unless a case changes it, every fetch answers 200 with a feed for 1.2.0.
class CheckIfDue : public UpdateCheckFixture {
  protected:
    void SetUp() override {
        UpdateCheckFixture::SetUp();
        answer = {200, feedWith("1.2.0"), 0};
    }
};

// The interval is 600 s: checked at 1700000000, a check at +599 is not due and one at +600 is. A
// record stamped later than now is always due.
TEST_F(CheckIfDue, FetchesOnceTheRecordIsAtLeastTheIntervalOldOrInTheFuture) {
    const struct {
        const char* what;
        std::optional<long long> checkedAt;  // empty: no record
        long long now;
        bool fetches;
    } cases[] = {
        {"599 s old", 1700000000, 1700000599, false},
        {"600 s old", 1700000000, 1700000600, true},
        {"checked this second", 1700000000, 1700000000, false},
        {"one second in the future", 1700000001, 1700000000, true},
        {"clock set back a day", 1700086400, 1700000000, true},
        {"no record", std::nullopt, 1700000000, true},
        {"the oldest time there is", kMin, 1700000000, true},
        {"the oldest time, now at zero", kMin, 0, true},
        {"the newest time, checked at the oldest", kMin, kMax, true},
        {"far in the future, checked 599 s before", kFar, kFar + 599, false},
        {"far in the future, checked 600 s before", kFar, kFar + 600, true},
        {"the oldest time, checked then", kMin, kMin, false},
        {"a negative now, 600 s later", -1000, -400, true},
    };
    for (const auto& c : cases) {
        folder = ombrithal::testing::freshFolder("due");
        if (c.checkedAt) writeRecord({*c.checkedAt, "{}"});
        // The bytes before the pass, to prove that nothing is written when no check is due.
        const auto before = readBytes(recordPath());
        now = c.now;
        fetched.clear();
        make()->checkIfDue();
        EXPECT_EQ(fetched.size(), c.fetches ? 1u : 0u) << c.what;
        if (c.fetches) {
            EXPECT_EQ(fetched.front(), kFeedAddress);
            // After a fetch the record holds `now` and the new feed.
            EXPECT_EQ(readBytes(recordPath()), UpdateCheck::recordText({c.now, feedWith("1.2.0")})) << c.what;
        } else {
            EXPECT_EQ(readBytes(recordPath()), before) << c.what << ": nothing written";
        }
    }
}

TEST_F(CheckIfDue, NeitherReadsNorWritesNorFetchesWhileSwitchedOffOrWithoutNetwork) {
    for (const bool switchedOff : {true, false}) {
        folder = ombrithal::testing::freshFolder("off");
        writeRecord({1, "{}"});
        if (switchedOff) writeBytes(offPath(), "x");
        // Each case removes a different condition: the first has network but an off file, the
        // second has no off file but no network.
        network = switchedOff;
        const auto check = make();
        check->checkIfDue();
        EXPECT_TRUE(fetched.empty());
        EXPECT_EQ(readBytes(recordPath()), UpdateCheck::recordText({1, "{}"}));
    }
}

TEST_F(CheckIfDue, TheClaimIsWrittenBeforeTheFetchAndAFailedClaimFetchesNothing) {
    writeRecord({1, "[\"old\"]"});
    const auto check = make();
    std::optional<Record> seen;
    // The hook reads the record while the fetch is under way: it already carries `now` but still
    // the old feed.
    duringFetch = [&] { seen = check->readRecord(); };
    check->checkIfDue();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->checkedAt, now);
    EXPECT_EQ(seen->feed, "[\"old\"]");

    // A file where the folder should be: the claim cannot be written, even by root.
    writeBytes(folder / "plain", "x");
    // The path runs through a regular file, so the folder cannot be created.
    folder = folder / "plain" / "updates";
    fetched.clear();
    make()->checkIfDue();
    EXPECT_TRUE(fetched.empty());
}

TEST_F(CheckIfDue, KeepsOnlyAUsableAnswerWithAJsonObject) {
    const std::string oldFeed = feedWith("1.1.5");
    const struct {
        const char* what;
        HttpResult answer;
        bool kept;
    } cases[] = {
        {"200 with this product", {200, feedWith("1.2.0"), 0}, true},
        {"200 with an object lacking this product", {200, R"({"other":{}})", 0}, true},
        {"Retry-After is not used", {200, "{}", 120}, true},
        {"200 with an array", {200, "[1]", 0}, false},
        {"200 with text", {200, "not json", 0}, false},
        {"200 with an empty body", {200, "", 0}, false},
        {"304", {304, "", 0}, false},
        {"500 with an object", {500, "{}", 0}, false},
        {"no answer", {0, "", 0}, false},
        {"200 with 65537 bytes", {200, "{}" + std::string(65535, ' '), 0}, false},
    };
    for (const auto& c : cases) {
        folder = ombrithal::testing::freshFolder("answer");
        writeRecord({1, oldFeed});
        answer = c.answer;
        make()->checkIfDue();
        // Either way checkedAt is `now`, because the claim was written before the fetch.
        const Record expected{now, c.kept ? c.answer.body : oldFeed};
        EXPECT_EQ(readBytes(recordPath()), UpdateCheck::recordText(expected)) << c.what;
    }
}

TEST_F(CheckIfDue, AFeedWhoseRecordWouldNotFitIsDroppedAndTheClaimStays) {
    // An object of 20000 one-character strings: 60001 bytes, but every quotation mark doubles when quoted.
    std::string body = "{\"k\":[";
    for (int i = 0; i < 19990; ++i) body += i ? ",\"\"" : "\"\"";
    body += "]}";
    // The body itself fits within an answer's limit, so only the size of the record it would make
    // can refuse it.
    ASSERT_LE(body.size(), 65536u);
    writeRecord({1, "{}"});
    answer = {200, body, 0};
    const auto check = make();
    check->checkIfDue();
    EXPECT_EQ(readBytes(recordPath()), UpdateCheck::recordText({now, "{}"}));
    EXPECT_EQ(check->readRecord().checkedAt, now) << "the record stays readable";
}

// Both instances share one folder: the second sees the first's claim, only one second old, and
// does not fetch.
TEST_F(CheckIfDue, ASecondInstanceASecondLaterFindsTheTurnTaken) {
    const auto first = make();
    const auto second = make();
    first->checkIfDue();
    now += 1;
    second->checkIfDue();
    EXPECT_EQ(fetched.size(), 1u);
    second->reload();
    EXPECT_TRUE(second->notice()) << "the other instance's feed is picked up";
}

// Closing the plug-in stops its pass: the fetch is abandoned, and what it may still bring changes nothing.
TEST_F(CheckIfDue, AStopLeavesAtMostTheClaimWhateverTheFetchBrings) {
    const std::string oldFeed = feedWith("1.0.0");
    const struct {
        const char* what;
        bool stopBefore;
        bool stopDuringFetch;
    } cases[] = {
        {"no stop", false, false},
        {"a stop before the pass", true, false},
        {"a stop while the fetch waits", false, true},
    };
    for (const auto& c : cases) {
        folder = ombrithal::testing::freshFolder("stop");
        // A record exactly 600 s old, so each pass is due.
        writeRecord({now - 600, oldFeed});
        const auto before = readBytes(recordPath());
        fetched.clear();
        std::stop_source stop;
        if (c.stopBefore) stop.request_stop();
        // The answer is a newer feed, as a server that answers just as the plug-in closes may send.
        duringFetch = [&] {
            if (c.stopDuringFetch) stop.request_stop();
        };
        const auto check = make();
        check->checkIfDue(stop.get_token());
        check->reload();
        const bool stopped = c.stopBefore || c.stopDuringFetch;
        EXPECT_EQ(fetched.size(), c.stopBefore ? 0u : 1u) << c.what;
        // The fixture records the token its fetch was given; it shows a stop only when the stop
        // came during the fetch.
        EXPECT_EQ(fetchToken.stop_requested(), c.stopDuringFetch)
            << c.what << ": the fetch has the pass's token";
        const auto expected =
            c.stopBefore ? before : UpdateCheck::recordText({now, stopped ? oldFeed : answer.body});
        EXPECT_EQ(readBytes(recordPath()), expected) << c.what;
        // No temporary file is left beside the record.
        EXPECT_THAT(entriesOf(folder), ::testing::ElementsAre("updates.json")) << c.what;
        EXPECT_EQ(check->notice().has_value(), !stopped) << c.what;
        // Cleared so that the next case does not see this case's token.
        fetchToken = {};
    }
}

TEST_F(CheckIfDue, AHookThatThrowsEndsThePassQuietly) {
    auto c = config();
    // The fetch throws after the claim is written, so the record still shows `now`.
    c.fetch = [](const std::string&, std::stop_token) -> HttpResult { throw std::runtime_error("fetch"); };
    UpdateCheck throwingFetch(c);
    EXPECT_NO_THROW(throwingFetch.checkIfDue());
    EXPECT_EQ(throwingFetch.readRecord().checkedAt, now) << "the claim was made";

    c = config();
    c.clock = []() -> long long { throw std::runtime_error("clock"); };
    UpdateCheck throwingClock(c);
    // Moving the fixture clock 1000 s ahead would make a check due, so the throwing clock is the
    // only reason nothing is fetched.
    now += 1000;
    EXPECT_NO_THROW(throwingClock.checkIfDue());
    EXPECT_TRUE(fetched.empty());
}

}  // namespace
