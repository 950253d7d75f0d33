/*
 * Tests the plug-in as a host drives it, through the fixture's shared PluginLibrary and the
 * AudioUnitInstance wrapper. The tests cover opening and closing units, selector lookup, a
 * throwing constructor, the info and params printouts, display texts and state transfer through
 * class info. Three tests render while the host thread works on the same unit: one automates and
 * saves during rendering, and the last changes the stream rate in uninitialise, set, initialise
 * order and toggles bypass during playback. Thread counts and noLeaks() are compared before and
 * after so that teardown leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_unit_instance.hpp"
#include "host/commands.hpp"
#include "host/plugin_library.hpp"
#include "platform/audiounit/class_info.hpp"
#include "support/process_probes.hpp"

namespace {

using ombrithal::testing::noLeaks;
using ombrithal::testing::threadCount;

using ombrithal::host::AudioUnitInstance;
using ombrithal::host::PluginLibrary;

// The fixture loads the plug-in library once for the whole suite, and every test opens its own
// units from that library's "Ombrithal" factory.
class Host : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        // release() moves ownership into the static raw pointer so that the library outlives each
        // test; TearDownTestSuite deletes it.
        library = PluginLibrary::load(OMBRITHAL_PLUGIN_PATH, error).release();
        ASSERT_NE(library, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    // Uses EXPECT rather than ASSERT so that a failed open still returns its null unit, which each
    // caller then checks with ASSERT_TRUE.
    static std::unique_ptr<AudioUnitInstance> open() {
        OSStatus status = 0;
        auto unit = AudioUnitInstance::open(library->factory("Ombrithal"), status);
        EXPECT_EQ(status, noErr);
        return unit;
    }
    static inline PluginLibrary* library = nullptr;
};

TEST_F(Host, TheLibraryExportsTheFactoryAndTheEntry) {
    EXPECT_NE(library->factory("Ombrithal"), nullptr);
    EXPECT_NE(library->entry("Ombrithal"), nullptr);
}

// Each unit is destroyed at the end of its loop pass, so twenty open/close cycles run before
// threads and allocations are compared with the baseline taken first.
TEST_F(Host, OpenAndCloseLeaveNoThreadAndNoAllocation) {
    const int threads = threadCount();
    for (int i = 0; i < 20; ++i) {
        auto unit = open();
        ASSERT_TRUE(unit);
    }
    EXPECT_EQ(threadCount(), threads);
    EXPECT_TRUE(noLeaks());
}

// The inner block destroys the unit before the thread count is taken again, so any thread the unit
// started must be gone by then.
TEST_F(Host, APreparedAndPlayedUnitLeavesNoThreadBehind) {
    const int threads = threadCount();
    {
        auto unit = open();
        ASSERT_TRUE(unit);
        ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
        ASSERT_EQ(unit->setMaximumFrames(512), noErr);
        ASSERT_EQ(unit->initialize(), noErr);
        ASSERT_EQ(unit->reset(), noErr);
        std::vector<float> in(512, 0.f), l(512), r(512);
        in[0] = 1.f;
        for (int block = 0; block < 8; ++block) {
            ASSERT_EQ(unit->render({in.data(), in.data()}, {l.data(), r.data()}, 512), noErr);
            in[0] = 0.f;
        }
    }
    EXPECT_EQ(threadCount(), threads);
    EXPECT_TRUE(noLeaks());
}

TEST_F(Host, LookupHasNoMethodOutsideItsSelectors) {
    auto unit = open();
    ASSERT_TRUE(unit);
    // The failing probes 0 and 19 sit just outside the succeeding probes 1 and 18, and -1 and 1000
    // lie far out on each side.
    for (int16_t selector : {int16_t{0}, int16_t{19}, int16_t{-1}, int16_t{1000}})
        EXPECT_EQ(unit->method(selector), nullptr);
    for (int16_t selector : {int16_t{1}, int16_t{4}, int16_t{14}, int16_t{18}})
        EXPECT_NE(unit->method(selector), nullptr);
}

// The thrower's factory builds an instance whose constructor throws; open must turn that into a
// null unit and the failed-initialisation status. Five attempts make a leak that happens on every
// attempt show in noLeaks().
TEST_F(Host, AConstructorThatThrowsIsAnErrorStatusWithoutLeak) {
    std::string error;
    auto thrower = PluginLibrary::load(THROWER_PLUGIN_PATH, error);
    ASSERT_TRUE(thrower) << error;
    for (int i = 0; i < 5; ++i) {
        OSStatus status = noErr;
        auto unit = AudioUnitInstance::open(thrower->factory("Thrower"), status);
        EXPECT_EQ(unit, nullptr);
        EXPECT_EQ(status, kAudioUnitErr_FailedInitialization);
    }
    EXPECT_TRUE(noLeaks());
}

TEST_F(Host, InfoDescribesThePlugIn) {
    auto unit = open();
    ASSERT_TRUE(unit);
    std::ostringstream out, err;
    ASSERT_EQ(ombrithal::host::printInfo(*unit, out, err), 0) << err.str();
    const std::string text = out.str();
    // Each expected line is searched for with its newline, so the order of the lines is free but
    // each line's whole text must match.
    for (const char* line :
         {"Name:          Ombrithal\n", "Maker:         Corvandell\n", "Version:       1.1.0 (0x00010100)\n",
          "Type:          aufx\n", "Subtype:       CvOm\n", "Manufacturer:  Cvnd\n",
          "Channels:      1-1 1-2 2-2\n", "Latency:       0 samples\n",
          // one second, the longest impulse at the largest decay, and 4096
          "Tail:          1072176 samples at 48000 Hz\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST_F(Host, ParamsListsTheTwentyParametersWithTheirCurrentTextsAndWhatABareNumberSets) {
    auto unit = open();
    ASSERT_TRUE(unit);
    // Duck is set before printing so that its value column shows 6.0 rather than the default.
    ASSERT_EQ(unit->setParameter(16, 6.f), noErr);  // Duck
    std::ostringstream out, err;
    ASSERT_EQ(ombrithal::host::printParams(*unit, out, err), 0) << err.str();
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One header line followed by one row for each of the twenty parameters.
    ASSERT_EQ(lines.size(), 21u);
    // Columns: #, name, range, default, unit, value, what a bare number sets.
    const struct {
        const char* name;
        const char* range;
        const char* unit;
        const char* value;
        const char* bareNumber;
    } rows[] = {
        {"Bypass", "0 .. 1", "-", "off", "0 off, 1 on"},
        {"Model", "0 .. 3", "-", "Plate", "0 Plate, 1 Hall, 2 Room, 3 Special"},
        {"Variant", "1 .. 3", "-", "1", "a whole number"},
        {"Mix", "0 .. 100", "%", "100.0", "percent"},
        {"Decay", "0.04 .. 25", "-", "1.73 s", "a scale: 1 shows as 1.73 s now; Decay=2s sets seconds"},
        {"Pre-delay", "0 .. 250", "ms", "0.0", "milliseconds"},
        {"Sync", "0 .. 1", "-", "off", "0 off, 1 on"},
        {"Pre-delay note", "0 .. 11", "-", "0 ms", "its place in the list, 0 to 11"},
        {"Low freq", "20 .. 1000", "Hz", "200", "hertz"},
        {"Low gain", "-12 .. 12", "dB", "0.0", "decibels"},
        {"Mid freq", "100 .. 10000", "Hz", "1000", "hertz"},
        {"Mid gain", "-12 .. 12", "dB", "0.0", "decibels"},
        {"Mid Q", "0.3 .. 6", "-", "1.00", "the value as shown"},
        {"High freq", "1000 .. 20000", "Hz", "5000", "hertz"},
        {"High gain", "-12 .. 12", "dB", "0.0", "decibels"},
        {"Width", "-100 .. 100", "-", "0", "the value as shown"},
        {"Duck", "0 .. 24", "dB", "6.0", "decibels"},
        {"Duck release", "50 .. 2000", "ms", "400", "milliseconds"},
        {"Decay note", "0 .. 13", "-", "1/2", "its place in the list, 0 to 13"},
        {"Output", "-24 .. 24", "dB", "0.0 dB", "decibels"},
    };
    for (size_t i = 0; i < 20; ++i) {
        const std::string& line = lines[i + 1];
        // rfind at position 0 is a prefix test: the row must begin with its index and a space.
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(rows[i].name), std::string::npos) << line;
        EXPECT_NE(line.find(rows[i].range), std::string::npos) << line;
        // The unit, value and meaning columns start at fixed places.
        EXPECT_EQ(line.substr(49, line.find(' ', 49) - 49), rows[i].unit) << line;
        EXPECT_EQ(line.substr(55, std::string(rows[i].value).size()), rows[i].value) << line;
        EXPECT_EQ(line.substr(65), rows[i].bareNumber) << line;
    }
}

TEST_F(Host, DisplayTextsThroughTheComponentInterface) {
    auto unit = open();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->displayText(16, 0.f), "Off");
    EXPECT_EQ(unit->displayText(19, 3.f), "+3.0 dB");
    EXPECT_EQ(unit->displayText(18, 10.f), "1 bar");
    ASSERT_EQ(unit->setParameter(1, 1.f), noErr);  // Hall 1
    EXPECT_EQ(unit->displayText(4), "1.14 s");
    const auto params = unit->parameters();
    ASSERT_EQ(params.size(), 20u);
    ASSERT_EQ(params[1].texts.size(), 4u);
    EXPECT_STREQ(params[1].texts[3].text, "Special");
    // Units are compared as the raw numbers in each parameter's info.
    EXPECT_EQ(params[8].info.unit, 12u);
    EXPECT_EQ(params[9].info.unit, 21u);
}

// Unit a is changed, its state is carried as class-info bytes, and unit b must then read back the
// same value for every one of the twenty parameters.
TEST_F(Host, TheStateTravelsToAnotherInstanceThroughClassInfo) {
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->setParameter(4, 3.25f), noErr);
    ASSERT_EQ(a->setParameter(1, 2.f), noErr);
    const auto bytes = a->classInfo();
    ASSERT_TRUE(bytes);
    // The bytes are decoded on their own first, so that the identifying fields are checked
    // independently of setClassInfo.
    const auto info = audiounit::ClassInfo::decode(bytes->data(), bytes->size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->integer("subtype"), 0x43764F6D);
    EXPECT_EQ(info->integer("manufacturer"), 0x43766E64);
    EXPECT_EQ(info->integer("version"), 0x00010100);
    EXPECT_EQ(info->text("name"), "Ombrithal");
    ASSERT_EQ(b->setClassInfo(*bytes), noErr);
    for (AudioUnitParameterID id = 0; id < 20; ++id) {
        AudioUnitParameterValue va = 0, vb = 0;
        a->getParameter(id, va);
        b->getParameter(id, vb);
        EXPECT_EQ(va, vb) << id;
    }
}

TEST_F(Host, TheHostAutomatesAndSavesWhileTheAudioThreadRenders) {
    auto unit = open();
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(256), noErr);
    ASSERT_EQ(unit->setMusicalTime(120.0, 4.f, 4), noErr);
    // Offline rendering is set before initialise, together with the format, block size and musical
    // time.
    ASSERT_EQ(unit->set(kAudioUnitProperty_OfflineRender, uint32_t{1}), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    ASSERT_EQ(unit->reset(), noErr);

    std::atomic<bool> stop{false};
    std::atomic<int> renderErrors{0};
    std::thread audio([&] {
        std::vector<float> in(256), l(256), r(256);
        // The audio thread stops at whichever comes first: the stop flag or 400 blocks.
        for (int block = 0; !stop.load(std::memory_order_relaxed) && block < 400; ++block) {
            // The input gets a click every 64 samples, refilled each block; at 256 frames that is
            // four clicks per block.
            for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 64 == 0) ? 0.5f : 0.f;
            if (unit->render({in.data(), in.data()}, {l.data(), r.data()}, 256) != noErr) ++renderErrors;
        }
    });
    // Meanwhile, on this thread: automation of every kind of parameter, texts, saving, idle ticks.
    for (int i = 0; i < 200; ++i) {
        // Cycles through all twenty ids, writing back each value just read so that every parameter
        // receives a set call while audio renders.
        const auto id = static_cast<AudioUnitParameterID>(i % 20);
        AudioUnitParameterValue v = 0;
        unit->getParameter(id, v);
        unit->setParameter(id, v);
        // Decay cycles through 0.5 to 6.5 in steps of one, so nearly every pass requests a change.
        unit->setParameter(4, 0.5f + static_cast<float>(i % 7));  // Decay: a request each time
        (void)unit->displayText(4);
        if (i % 20 == 0) {
            const auto bytes = unit->classInfo();
            ASSERT_TRUE(bytes);
        }
        unit->idle();
    }
    // The error count is read only after join, once the audio thread can no longer add to it.
    stop = true;
    audio.join();
    EXPECT_EQ(renderErrors.load(), 0);
}

// A host that changes only the sample rate stops audio, uninitialises, sets the stream format and initialises
// again; it never resets. The reverb then runs at the new rate from the first block (its tail is the one a
// unit prepared at that rate reports), and bypass toggles during playback, as every host allows, leave the
// audio path alone.
TEST_F(Host, RateChangesTheHostsWayThenBypassTogglesDuringPlayback) {
    constexpr uint32_t kBlock = 512;
    const double rates[] = {96000, 44100};
    std::map<double, std::optional<uint32_t>> preparedTail;
    // Fresh units prepared at each rate give the reference tail that the rate-changed unit must
    // report.
    for (const double rate : rates) {
        auto fresh = open();
        ASSERT_TRUE(fresh);
        ASSERT_EQ(fresh->setStreamFormat(2, 2, rate), noErr);
        ASSERT_EQ(fresh->setMaximumFrames(kBlock), noErr);
        ASSERT_EQ(fresh->initialize(), noErr);
        ASSERT_EQ(fresh->reset(), noErr);
        preparedTail[rate] = fresh->tailSamples();
        ASSERT_TRUE(preparedTail[rate]);
    }

    auto unit = open();
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(kBlock), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    ASSERT_EQ(unit->reset(), noErr);
    std::vector<float> in(kBlock);
    // A click every 97 samples puts six clicks, at 0, 97, ... 485, into each 512-frame block.
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 97 == 0) ? 0.5f : 0.f;

    for (int change = 0; change < 6; ++change) {
        // Even changes select 96000 and odd ones 44100, so the rate alternates six times starting
        // from the initial 48000.
        const double rate = rates[change % 2];
        ASSERT_EQ(unit->uninitialize(), noErr);
        ASSERT_EQ(unit->setStreamFormat(2, 2, rate), noErr);
        ASSERT_EQ(unit->initialize(), noErr);
        // The tail must already match a freshly prepared unit's right after initialise, with no
        // reset in between.
        EXPECT_EQ(unit->tailSamples(), preparedTail[rate]) << rate;

        std::atomic<int> blocks{0};
        std::atomic<bool> stop{false};
        std::atomic<int> renderErrors{0}, unclean{0};
        std::thread audio([&] {
            std::vector<float> left(kBlock), right(kBlock);
            while (!stop.load(std::memory_order_relaxed)) {
                if (unit->render({in.data(), in.data()}, {left.data(), right.data()}, kBlock) != noErr)
                    ++renderErrors;
                for (uint32_t i = 0; i < kBlock; ++i)
                    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) ++unclean;
                // The release increment pairs with the acquire loads below, so the host thread
                // sees every finished block.
                blocks.fetch_add(1, std::memory_order_release);
            }
        });
        while (blocks.load(std::memory_order_acquire) < 2) std::this_thread::yield();
        for (int toggle = 0; toggle < 6; ++toggle) {
            // Even toggles turn bypass on and odd ones turn it off, so the six toggles end with it
            // off.
            ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, uint32_t(toggle % 2 == 0)), noErr);
            const int seen = blocks.load(std::memory_order_acquire);
            while (blocks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
        }
        stop = true;
        audio.join();
        EXPECT_EQ(renderErrors.load(), 0);
        EXPECT_EQ(unclean.load(), 0);
        EXPECT_EQ(unit->tailSamples(), preparedTail[rate]) << rate;  // the toggles found it prepared
    }
}
}  // namespace
