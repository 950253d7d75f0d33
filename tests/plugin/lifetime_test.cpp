/*
 * Drives the plug-in through its component entry points and checks what each leaves behind. Each
 * record comes from the factory, is built by Open and torn down by Close. Thread counts and
 * noLeaks are checked around those calls, and error codes are checked for every allocation that
 * construction makes. AllocationWatch makes one chosen allocation fail, so each construction
 * step's failure path runs in turn. The rest checks the fixed configuration and the update-check
 * settings that come from environment variables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "plugin/entry.hpp"
#include "plugin/ombrithal.hpp"
#include "support/allocation_watch.hpp"
#include "support/process_probes.hpp"

namespace {

using ombrithal::testing::AllocationWatch;
using ombrithal::testing::noLeaks;
using ombrithal::testing::threadCount;
using ombrithal::testing::threadCountOnceSettledAt;

// Keeps the factory's record and Open's status together, so a caller can assert on both; status
// stays 0 when there is no record.
struct Opened {
    void* record = nullptr;
    OSStatus status = 0;
};

// Returns early on a null record without calling Open; callers must assert on record before using
// status.
Opened openRecord() {
    Opened o;
    o.record = Ombrithal_Factory();
    if (!o.record) return o;
    o.status = static_cast<AudioComponentPlugInInterface*>(o.record)->Open(o.record, nullptr);
    return o;
}

// Precondition: record is a non-null record from the factory; Close is reached through the
// interface table the record starts with.
void closeRecord(void* record) { static_cast<AudioComponentPlugInInterface*>(record)->Close(record); }

TEST(Lifetime, OpenStartsOnlyTheUpdateWorkerAndCloseLeavesNothing) {
    // The baseline is taken once, before any open, so all ten rounds compare against the same
    // count; a thread or allocation that piles up per open and close shows up as drift.
    const int threads = threadCount();
    for (int i = 0; i < 10; ++i) {
        Opened o = openRecord();
        ASSERT_NE(o.record, nullptr);
        ASSERT_EQ(o.status, noErr);
        // Without OnReset the engine has no render thread.
        EXPECT_EQ(threadCount(), threads + 1);
        closeRecord(o.record);
        // Read through threadCountOnceSettledAt rather than threadCount, unlike the check right
        // after Open.
        EXPECT_EQ(threadCountOnceSettledAt(threads), threads);
    }
    EXPECT_TRUE(noLeaks());
}

TEST(Lifetime, AnAllocationFailureAnywhereInConstructionIsAnErrorWithoutLeak) {
    int failures = 0;
    // k picks which allocation fails: 0 the first, 1 the second, and so on. Raising it each round
    // gives every allocation Open makes its turn to fail.
    for (long k = 0;; ++k) {
        void* record = Ombrithal_Factory();
        ASSERT_NE(record, nullptr);
        auto* plugin = static_cast<AudioComponentPlugInInterface*>(record);
        OSStatus status = noErr;
        bool failed = false;
        {
            // The watch covers every thread and ends with its scope, before Close, so Close's own
            // allocations are never the ones failed.
            const AllocationWatch watch(AllocationWatch::Threads::every, k);
            status = plugin->Open(record, nullptr);
            failed = watch.failed();
        }
        if (!failed) {
            // The k-th allocation never came: construction needed fewer; done.
            EXPECT_EQ(status, noErr);
            plugin->Close(record);
            break;
        }
        // A failed allocation must come back as kAudio_MemFullError from Open; the streamed k
        // names the allocation that broke it.
        EXPECT_EQ(status, kAudio_MemFullError) << "failing allocation " << k;
        ++failures;
        // Close must still succeed after a construction that stopped midway, so a half-built
        // record is released like a whole one.
        EXPECT_EQ(plugin->Close(record), noErr);
        // Guard against an endless loop if Open never stops reaching the k-th allocation.
        ASSERT_LT(k, 100000);
    }
    // The lower bound shows the loop ran through a real construction instead of ending at k = 0.
    EXPECT_GT(failures, 20);  // the constructor allocates its parameters, buffers and engine
    EXPECT_TRUE(noLeaks());
}

TEST(Lifetime, TheFactoryGivesNullWhenItsRecordCannotBeAllocated) {
    void* record = nullptr;
    {
        // k = 0 fails the first allocation, the factory's own record, so the factory must give
        // null.
        const AllocationWatch watch(AllocationWatch::Threads::every, 0);
        record = Ombrithal_Factory();
    }
    EXPECT_EQ(record, nullptr);
}

TEST(Lifetime, TheOlderEntryPointMakesAndDeletesItsOwnObject) {
    void* storage = nullptr;
    ComponentParameters open{};
    open.what = kComponentOpenSelect;
    // params[1] carries the address where the entry stores the new object's pointer; storage stays
    // null unless the open succeeds.
    open.params[1] = reinterpret_cast<intptr_t>(&storage);
    ASSERT_EQ(Ombrithal_Entry(&open, nullptr), noErr);
    ASSERT_NE(storage, nullptr);
    // The stored pointer is an IPlugAU and is cast down to the plug-in class to count its
    // parameters.
    EXPECT_EQ(static_cast<Ombrithal*>(static_cast<iplug::IPlugAU*>(storage))->NParams(), 20);
    ComponentParameters version{};
    version.what = kComponentVersionSelect;
    // The version selector answers with the version number itself as the result, not with a
    // status.
    EXPECT_EQ(Ombrithal_Entry(&version, storage), 0x00010100);
    ComponentParameters close{};
    close.what = kComponentCloseSelect;
    EXPECT_EQ(Ombrithal_Entry(&close, storage), noErr);
    // With no parameter block at all, the entry answers kAudio_ParamError.
    EXPECT_EQ(Ombrithal_Entry(nullptr, nullptr), kAudio_ParamError);

    storage = nullptr;
    {
        // Failing allocation 3 during the open must give kAudio_MemFullError and must leave
        // storage unwritten.
        const AllocationWatch watch(AllocationWatch::Threads::every, 3);
        EXPECT_EQ(Ombrithal_Entry(&open, nullptr), kAudio_MemFullError);
    }
    EXPECT_EQ(storage, nullptr);
    EXPECT_TRUE(noLeaks());
}

TEST(Lifetime, ConfigurationAndFreshState) {
    Ombrithal plug(iplug::InstanceInfo{"Ombrithal_View"});
    EXPECT_STREQ(plug.GetPluginName(), "Ombrithal");
    EXPECT_STREQ(plug.GetProductName(), "Ombrithal");
    EXPECT_STREQ(plug.GetMfrName(), "Corvandell");
    EXPECT_EQ(plug.GetPluginVersion(), 0x00010100);
    EXPECT_EQ(plug.GetUniqueID(), 0x43764F6D);
    EXPECT_EQ(plug.GetMfrID(), 0x43766E64);
    EXPECT_TRUE(plug.DoesStateChunks());
    EXPECT_STREQ(plug.GetChannelIOStr(), "1-1 1-2 2-2");
    EXPECT_EQ(plug.GetLatency(), 0);
    EXPECT_EQ(plug.GetTailSize(), 0);
    EXPECT_EQ(plug.NPresets(), 1);  // the framework slot; Open prunes it while it is unused
    // The analyser ring starts at its full 16384 entries and the accent index at 5; no mono input
    // buffer exists yet.
    EXPECT_EQ(plug.analyserRing.size(), 16384u);
    EXPECT_EQ(plug.accentIndex.load(), 5);
    EXPECT_TRUE(plug.monoIn.empty());
    EXPECT_EQ(plug.GetInstanceInfo().mCocoaViewFactoryClassName, "Ombrithal_View");
    const auto config = ombrithal::plugin::makeConfig();
    EXPECT_EQ(config.plugWidth, 542);
    EXPECT_EQ(config.plugHeight, 606);
    EXPECT_EQ(config.plugMinWidth, 407);
    EXPECT_EQ(config.plugMaxWidth, 1084);
    EXPECT_EQ(config.plugMinHeight, 455);
    EXPECT_EQ(config.plugMaxHeight, 1212);
    EXPECT_EQ(config.plugType, 0);
    EXPECT_TRUE(config.plugHasUI);
    EXPECT_TRUE(config.plugHostResize);
    EXPECT_FALSE(config.plugDoesMidiIn || config.plugDoesMidiOut || config.plugDoesMPE);
}

TEST(Lifetime, TheUpdateCheckUsesTheMakersSharedFolderAndFeed) {
    // The current values are kept so they can be put back after the relative-path case below.
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string home = std::getenv("HOME");
    auto config = ombrithal::plugin::updateCheckConfig();
    EXPECT_EQ(config.product, "ombrithal");
    EXPECT_EQ(config.version, "1.1.0");
    EXPECT_EQ(config.feedUrl, "https://www.corvandell.example/updates.json");
    EXPECT_EQ(config.directory, std::filesystem::path(data) / "Corvandell" / "Updates");
    EXPECT_FALSE(config.clock || config.fetch || config.networkAllowed) << "the update check's own hooks";

    // No usable user folder: no folder at all, never one relative to wherever the host runs.
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "relative", 1);
    // With both variables relative, updateCheckConfig must give an empty directory.
    config = ombrithal::plugin::updateCheckConfig();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_TRUE(config.directory.empty());

    // The environment's overrides reach the plug-in's update check.
    Ombrithal plug(iplug::InstanceInfo{"Ombrithal_View"});
    ASSERT_NE(plug.updateCheck, nullptr);
    // The plug-in's own update check takes its feed and folder from the two update environment
    // variables that the test run sets.
    EXPECT_EQ(plug.updateCheck->config.feedUrl, std::getenv("CORVANDELL_UPDATES_URL"));
    EXPECT_EQ(plug.updateCheck->config.directory, std::getenv("CORVANDELL_UPDATES_DIR"));
}

}  // namespace
