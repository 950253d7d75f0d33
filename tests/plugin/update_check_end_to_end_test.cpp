// The update check as a host runs it: a plug-in opened through its factory checks a feed on a loopback TLS
// server in the background, and its editor then shows the notice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "editor/controls/update_pill_control.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "plugin/entry.hpp"
#include "plugin/ombrithal.hpp"
#include "silent_listener.hpp"
#include "support/process_probes.hpp"
#include "support/test_environment.hpp"
#include "tls_test_server.hpp"
#include "update_check_fixture.hpp"

namespace {

using corvandell::controls::UpdatePillControl;
using corvandell::updates::UpdateWorker;
using iplug::igraphics::IGraphicsHeadless;
using Record = iplug::IPlugAUFactory<Ombrithal, false>::Record;

// Counts the worker's waits: its second wait begins once the first pass has ended. Time is virtual and each
// wait ends at its deadline after a moment, unless a stop wakes it first or the test holds time still.
struct PassWatch {
    std::mutex m;
    std::condition_variable changed;
    int waits = 0;
    std::atomic<bool> released{true};  // false holds the worker's time still

    void install(UpdateWorker::Timing& timing) {
        auto now = std::make_shared<std::atomic<UpdateWorker::Clock::rep>>(0);
        timing.now = [now] {
            return UpdateWorker::Clock::time_point(UpdateWorker::Clock::duration(now->load()));
        };
        timing.waitUntil = [this, now](std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                       UpdateWorker::Clock::time_point deadline) {
            if (!released.load()) {
                // Held before time may pass: an early return, and the worker asks again (or sees a stop).
                wake.wait_for(lock, std::chrono::milliseconds(1));
                return;
            }
            {
                const std::lock_guard counting(m);
                ++waits;
            }
            changed.notify_all();
            wake.wait_for(lock, std::chrono::milliseconds(1));
            now->store(deadline.time_since_epoch().count());
        };
        timing.spread = [] { return 0; };
    }

    void awaitFirstPass() {
        std::unique_lock lock(m);
        changed.wait(lock, [this] { return waits >= 2; });
    }
};

class UpdateCheckEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = std::make_unique<ombrithal::testing::TlsTestServer>(ombrithal::testing::freshFolder("tls"));
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->failure();
        Ombrithal::adjustUpdates = [this](corvandell::updates::Config& config, UpdateWorker::Timing& timing) {
            const auto authority = server->authority();
            config.fetch = [authority](const std::string& url, std::stop_token abandon) {
                return corvandell::platform::send(url, 30, authority, std::move(abandon));
            };
            watch.install(timing);
        };
    }

    void TearDown() override { Ombrithal::adjustUpdates = nullptr; }

    // A plug-in opened as a host opens it, for the feed at this path and a fresh folder unless one is given.
    void open(const std::string& feedPath, const std::filesystem::path& in = {}) {
        openFor(server->url(feedPath), in);
    }

    void openFor(const std::string& feedUrl, const std::filesystem::path& in = {}) {
        folder = in.empty() ? ombrithal::testing::freshFolder("updates") : in;
        ::setenv("CORVANDELL_UPDATES_URL", feedUrl.c_str(), 1);
        ::setenv("CORVANDELL_UPDATES_DIR", folder.c_str(), 1);
        record = Ombrithal_Factory();
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(static_cast<AudioComponentPlugInInterface*>(record)->Open(record, nullptr), noErr);
        plug = static_cast<Record*>(record)->mPlug;
    }

    void close() {
        if (plug) iplug::igraphics::CloseEditor(*plug);
        if (record) static_cast<AudioComponentPlugInInterface*>(record)->Close(record);
        record = nullptr;
        plug = nullptr;
    }

    ~UpdateCheckEndToEnd() override { close(); }

    // The pill of the open editor after a poll of the redraw loop.
    UpdatePillControl* pollPill(IGraphicsHeadless& ui) {
        ui.PollDirty();
        for (int i = 0; i < ui.NControls(); ++i)
            if (auto* pill = dynamic_cast<UpdatePillControl*>(ui.GetControl(i))) return pill;
        return nullptr;
    }

    static inline std::unique_ptr<ombrithal::testing::TlsTestServer> server;
    PassWatch watch;
    std::filesystem::path folder;
    void* record = nullptr;
    Ombrithal* plug = nullptr;
};

TEST_F(UpdateCheckEndToEnd, ANewerVersionOnTheFeedShowsAsThePill) {
    watch.released = false;
    open("/feed");
    auto* ui = dynamic_cast<IGraphicsHeadless*>(iplug::igraphics::OpenEditor(*plug));
    ASSERT_NE(ui, nullptr);
    UpdatePillControl* pill = pollPill(*ui);
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->labelText().empty()) << "nothing is known before the first pass";

    watch.released = true;
    watch.awaitFirstPass();
    pill = pollPill(*ui);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->labelText(), "1.2.0 AVAILABLE");
    EXPECT_FALSE(pill->pillRect() == iplug::igraphics::IRECT());
    EXPECT_TRUE(std::filesystem::exists(folder / "updates.json"))
        << "the record is kept in the configured folder";

    // Switched off from the menu: the pill goes at the next poll.
    plug->updateCheck->setEnabled(false);
    pill = pollPill(*ui);
    EXPECT_TRUE(pill->labelText().empty());
}

TEST_F(UpdateCheckEndToEnd, TheInstalledVersionOnTheFeedShowsNothing) {
    open("/feed?version=1.1.0");
    auto* ui = dynamic_cast<IGraphicsHeadless*>(iplug::igraphics::OpenEditor(*plug));
    ASSERT_NE(ui, nullptr);
    watch.awaitFirstPass();
    EXPECT_NE(plug->updateCheck->readRecord().feed.find("1.1.0"), std::string::npos)
        << "the feed was fetched";
    UpdatePillControl* pill = pollPill(*ui);
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->labelText().empty());
}

// A network that takes the connection and never answers: closing the plug-in does not wait for the fetch's
// 8 s time-out, and the check leaves its claim and nothing else.
TEST_F(UpdateCheckEndToEnd, ClosingWhileTheFetchWaitsIsPromptAndLeavesOnlyTheClaim) {
    ombrithal::testing::SilentListener silent;
    ASSERT_NE(silent.port, 0);
    // The plug-in's own request this time, with its own 8 s time-out; only the worker's time is the test's.
    Ombrithal::adjustUpdates = [this](corvandell::updates::Config&, UpdateWorker::Timing& timing) {
        watch.install(timing);
    };
    const int threads = ombrithal::testing::threadCount();
    const long long opened =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    openFor(silent.at("https", "/updates.json"));
    ASSERT_TRUE(silent.awaitGreeting()) << "the fetch never came to wait for the server";

    // The stop may wait for the certificates the request loads after its greeting (CPU work: a second under
    // ThreadSanitizer on a busy machine); the bound is far above that and far below the 8 s time-out.
    const auto asked = std::chrono::steady_clock::now();
    close();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 4.0)
        << "closing waited for the network";
    EXPECT_EQ(ombrithal::testing::threadCountOnceSettledAt(threads), threads) << "the worker is gone";

    EXPECT_THAT(ombrithal::testing::entriesOf(folder), ::testing::ElementsAre("updates.json"));
    corvandell::updates::Config look;
    look.directory = folder;
    look.networkAllowed = [] { return false; };
    const auto record = corvandell::updates::UpdateCheck(look).readRecord();
    EXPECT_GE(record.checkedAt, opened) << "the claim";
    EXPECT_EQ(record.feed, "") << "no feed came";
}

TEST_F(UpdateCheckEndToEnd, NothingIsFetchedWhileCheckingIsSwitchedOff) {
    const auto off = ombrithal::testing::freshFolder("off");
    std::ofstream(off / "updates-off") << "off\n";
    open("/feed", off);
    watch.awaitFirstPass();
    EXPECT_FALSE(std::filesystem::exists(folder / "updates.json"));
}

}  // namespace
