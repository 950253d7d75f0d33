/*
 * Tests the plug-in base classes by driving a TestPlug through the Audio Unit entry points, the
 * editor-facing calls and the shared idle timer. Each test then checks what the host listener and
 * the plug-in's own record saw. The fixture registers an EventLog as the host's parameter event
 * listener, so every gesture and value the plug-in reports arrives as an AudioUnitEvent, in order.
 * Values from the editor are normalized, but the host and OnParamChange see them in the
 * parameter's own units. Editor tests attach an EditorAttachment whose callbacks collect what
 * would reach controls, and check that host changes and restored state reach an open editor only
 * on the idle tick.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "platform/iplug/test_plug.hpp"

namespace {

using ombrithal::testing::TestPlug;
using namespace std::chrono_literals;

// Copies each event the host listener is given, so a test can check kind, parameter and value in
// arrival order; proc is the C callback and self is the EventLog registered with it.
struct EventLog {
    std::vector<AudioUnitEvent> events;
    static void proc(void* self, const AudioUnitEvent* e) {
        static_cast<EventLog*>(self)->events.push_back(*e);
    }
};

class PluginBases : public ::testing::Test {
protected:
    void SetUp() override {
        plug = std::make_unique<TestPlug>(iplug::InstanceInfo{"View"});
        // The listener holds a pointer to this fixture's log, so each event the plug reports to
        // the host is appended to log.events.
        AUParameterEventListener listener{&EventLog::proc, &log};
        ASSERT_EQ(iplug::IPlugAU::DoSetProperty(plug.get(), kAudioUnitProperty_ParameterEventListener,
                                                kAudioUnitScope_Global, 0, &listener, sizeof listener),
                  noErr);
    }
    std::unique_ptr<TestPlug> plug;
    EventLog log;
};

// One gesture goes through the FromUI calls and one through the plain Begin/End calls; each must
// reach the host as begin, value, end, giving six events with gain first.
TEST_F(PluginBases, AGestureFromTheEditorReachesTheHostAsBeginValueEnd) {
    plug->BeginInformHostOfParamChangeFromUI(TestPlug::kGain);
    plug->SendParameterValueFromUI(TestPlug::kGain, 0.75);
    plug->EndInformHostOfParamChangeFromUI(TestPlug::kGain);
    plug->BeginInformHostOfParamChange(TestPlug::kMode);
    plug->SendParameterValueFromUI(TestPlug::kMode, 1.0);
    plug->EndInformHostOfParamChange(TestPlug::kMode);
    // Gain spans -24 to 24 dB, so the normalized 0.75 from the editor becomes -24 + 0.75 * 48 = 12
    // dB before the host or OnParamChange sees it.
    ASSERT_EQ(log.events.size(), 6u);
    const uint32_t kinds[] = {kAudioUnitEvent_BeginParameterChangeGesture,
                              kAudioUnitEvent_ParameterValueChange,
                              kAudioUnitEvent_EndParameterChangeGesture};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log.events[i].eventType, kinds[i % 3]) << i;
        EXPECT_EQ(log.events[i].parameterID, i < 3 ? TestPlug::kGain : TestPlug::kMode);
    }
    EXPECT_FLOAT_EQ(log.events[1].value, 12.f);  // the host hears the value in the parameter's own units
    // Mode is an enum of three entries, indices 0 to 2, so normalized 1.0 becomes 2.
    EXPECT_FLOAT_EQ(log.events[4].value, 2.f);
    // The plug-in learns of the value after it is stored.
    ASSERT_EQ(plug->record.paramChanges, (std::vector<int>{TestPlug::kGain, TestPlug::kMode}));
    // valuesSeen[0] is 12 rather than the old 0, which shows the value was stored before
    // OnParamChange ran.
    EXPECT_EQ(plug->record.valuesSeen[0], 12.0);
}

// A NaN value, an index past the last parameter and a negative index are all dropped before
// anything is stored or reported: no host event, no OnParamChange, and gain keeps its default of
// 0.
TEST_F(PluginBases, ValuesFromTheEditorThatAreNotNumbersAreDropped) {
    plug->SendParameterValueFromUI(TestPlug::kGain, std::nan(""));
    plug->SendParameterValueFromUI(99, 0.5);
    plug->SendParameterValueFromUI(-1, 0.5);
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(plug->record.paramChanges.empty());
    EXPECT_EQ(plug->GetParam(TestPlug::kGain)->Value(), 0.0);
}

TEST_F(PluginBases, ParameterOnlyChunkRoundTripsAndRefusesShortChunks) {
    plug->GetParam(TestPlug::kGain)->Set(-6.5);
    plug->GetParam(TestPlug::kMode)->Set(2);
    plug->GetParam(TestPlug::kFreq)->Set(440);
    // The chunk starts with a 4-byte int32, so serializing appends after existing data and
    // unserializing must begin at an offset; three 8-byte doubles follow, for 28 bytes.
    iplug::IByteChunk chunk;
    const int32_t prefix = 7;
    chunk.Put(&prefix);
    ASSERT_TRUE(plug->SerializeParams(chunk));
    ASSERT_EQ(chunk.Size(), 4 + 3 * 8);

    TestPlug other(iplug::InstanceInfo{});
    // UnserializeParams returns the position just past what it read: 4 + 24 = 28.
    EXPECT_EQ(other.UnserializeParams(chunk, 4), 28);
    EXPECT_EQ(other.GetParam(TestPlug::kGain)->Value(), -6.5);
    EXPECT_EQ(other.GetParam(TestPlug::kMode)->Value(), 2);
    EXPECT_EQ(other.GetParam(TestPlug::kFreq)->Value(), 440);
    // Everything that depends on the values hears of them.
    EXPECT_EQ(other.record.paramChanges, (std::vector<int>{0, 1, 2}));

    TestPlug untouched(iplug::InstanceInfo{});
    // Each bad start leaves fewer than 24 bytes or lies outside the chunk: 5 leaves 23, 28 leaves
    // none, and -1 and INT32_MIN are negative; each must return -1 and change no parameter or
    // record.
    const int bad[] = {-1, 5, 28, INT32_MIN};
    for (int start : bad) EXPECT_EQ(untouched.UnserializeParams(chunk, start), -1) << start;
    EXPECT_EQ(untouched.GetParam(TestPlug::kGain)->Value(), 0.0);
    EXPECT_TRUE(untouched.record.paramChanges.empty());
}

// Read from offset 0, the chunk holds NaN, 1.0 and infinity for gain, mode and freq; the two
// non-finite ones become the defaults 0 and 1000, not the values set beforehand, while 1.0 is
// taken as mode.
TEST_F(PluginBases, NonFiniteValuesInAChunkBecomeDefaults) {
    iplug::IByteChunk chunk;
    const double values[] = {std::nan(""), 1.0, INFINITY};
    for (double v : values) chunk.Put(&v);
    plug->GetParam(TestPlug::kGain)->Set(5);
    plug->GetParam(TestPlug::kFreq)->Set(50);
    EXPECT_EQ(plug->UnserializeParams(chunk, 0), 24);
    EXPECT_EQ(plug->GetParam(TestPlug::kGain)->Value(), 0.0);
    EXPECT_EQ(plug->GetParam(TestPlug::kMode)->Value(), 1.0);
    EXPECT_EQ(plug->GetParam(TestPlug::kFreq)->Value(), 1000.0);
}

// RunDue calls a second apart run the plug's idle timer once each, giving two OnIdle calls;
// destroying the plug must take exactly one timer off the shared list.
TEST_F(PluginBases, TheIdleTimerCallsOnIdleWhileThePlugInLivesAndNotAfter) {
    const auto t0 = iplug::Timer::Clock::now();
    iplug::Timer::RunDue(t0 + 1s);
    iplug::Timer::RunDue(t0 + 2s);
    EXPECT_EQ(plug->record.idles, 2);
    const int timers = iplug::Timer::Count();
    plug.reset();
    EXPECT_EQ(iplug::Timer::Count(), timers - 1);
    iplug::Timer::RunDue(t0 + 3s);  // would touch a dead plug-in if the timer had outlived it
}

TEST_F(PluginBases, VersionTextAndIdentity) {
    EXPECT_EQ(plug->GetPluginVersionStr(), "2.3.4");
    EXPECT_STREQ(plug->GetMfrName(), "Maker");
    EXPECT_EQ(plug->GetUniqueID(), 0x54737431);
}

// The remembered editor size starts at 0 by 0 and is stored as given, with no range check: -3 by 7
// reads back unchanged.
TEST(EditorDelegate, RememberedSizeAndOpenGeometryAreReadAsOneValue) {
    TestPlug plug(iplug::InstanceInfo{});
    EXPECT_EQ(plug.GetEditorWidth(), 0);
    EXPECT_EQ(plug.GetEditorHeight(), 0);
    plug.SetEditorSize(1084, 1212);
    EXPECT_EQ(plug.GetEditorWidth(), 1084);
    EXPECT_EQ(plug.GetEditorHeight(), 1212);
    plug.SetEditorSize(-3, 7);
    EXPECT_EQ(plug.GetEditorWidth(), -3);
    EXPECT_EQ(plug.GetEditorHeight(), 7);

    // A host thread reading while the main thread resizes never sees half of one size and half of another.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Each geometry is published with height = width + 64 and scale = width / 542, so a snapshot
    // that breaks either relation mixes two publishes; width 0 is the unpublished start and is
    // skipped.
    std::thread reader([&] {
        while (!stop.load()) {
            const auto g = plug.GetOpenEditorGeometry();
            if (g.width != 0 && (g.height != g.width + 64 || g.scale != static_cast<float>(g.width) / 542.f))
                ++torn;
        }
    });
    // Widths 407 to 1083 give 677 publishes while the reader spins; stop is set only after all of
    // them.
    for (int w = 407; w < 1084; ++w) plug.PublishEditorGeometry({w, w + 64, static_cast<float>(w) / 542.f});
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Values reach the editor through attachment.sendToControls only while an attachment is held;
// CloseUI runs attachment.close, whose DetachUI clears it, so later sends go nowhere.
TEST(EditorDelegate, ValuesGoToTheAttachedEditorOnlyWhileItIsOpen) {
    TestPlug plug(iplug::InstanceInfo{});
    std::vector<std::pair<int, double>> sent;
    int closed = 0;
    plug.SendParameterValueFromDelegate(0, 0.5, true);  // no editor: nothing happens
    iplug::igraphics::IGEditorDelegate::EditorAttachment attachment;
    attachment.ui = reinterpret_cast<iplug::igraphics::IGraphics*>(&plug);  // any non-null marker
    attachment.sendToControls = [&](int idx, double v, bool normalized) {
        EXPECT_TRUE(normalized);
        sent.emplace_back(idx, v);
    };
    attachment.close = [&] {
        ++closed;
        plug.DetachUI();
    };
    plug.AttachUI(attachment);
    EXPECT_TRUE(plug.EditorIsOpen());
    // Gain 12 dB normalizes to (12 + 24) / 48 = 0.75, the value expected at sent[0].
    plug.GetParam(TestPlug::kGain)->Set(12);
    plug.OnRestoreState();
    EXPECT_TRUE(sent.empty()) << "a restore reaches the editor at the next idle tick";
    // After a restore, delivery sends each of the three parameters, gain first, with normalized
    // values.
    plug.DeliverHostChanges();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (std::pair<int, double>{0, 0.75}));
    plug.CloseUI();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(plug.EditorIsOpen());
    EXPECT_EQ(plug.GetUI(), nullptr);
    plug.SendParameterValueFromDelegate(0, 0.5, true);
    EXPECT_EQ(sent.size(), 3u);
    plug.CloseUI();  // closing a closed editor does nothing
    EXPECT_EQ(closed, 1);
}

}  // namespace

namespace {

// The plug is destroyed with its editor still attached and a gain gesture still open. Destruction
// must run attachment.close while the host listener is still set, so the End event from the
// closing control reaches log after the Begin.
TEST(EditorDelegate, AnEditorLeftOpenIsClosedBeforeTheHostSideGoes) {
    EventLog log;
    int closed = 0;
    {
        TestPlug plug(iplug::InstanceInfo{});
        AUParameterEventListener listener{&EventLog::proc, &log};
        iplug::IPlugAU::DoSetProperty(&plug, kAudioUnitProperty_ParameterEventListener,
                                      kAudioUnitScope_Global, 0, &listener, sizeof listener);
        iplug::igraphics::IGEditorDelegate::EditorAttachment attachment;
        attachment.ui = reinterpret_cast<iplug::igraphics::IGraphics*>(&plug);
        attachment.close = [&] {
            ++closed;
            plug.EndInformHostOfParamChangeFromUI(TestPlug::kGain);  // a control ending its gesture
            plug.DetachUI();
        };
        plug.AttachUI(attachment);
        plug.BeginInformHostOfParamChangeFromUI(TestPlug::kGain);
    }
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[1].eventType, static_cast<uint32_t>(kAudioUnitEvent_EndParameterChangeGesture));
}

}  // namespace

namespace {

// DoSetParameter takes values in the parameter's own units. Delivery to the editor waits for the
// idle timer, sends once per changed parameter, and drops changes made while no editor was open.
TEST(EditorDelegate, HostChangesReachTheOpenEditorOnTheNextIdleTick) {
    TestPlug plug(iplug::InstanceInfo{});
    std::vector<std::pair<int, double>> sent;
    iplug::igraphics::IGEditorDelegate::EditorAttachment attachment;
    attachment.ui = reinterpret_cast<iplug::igraphics::IGraphics*>(&plug);
    attachment.sendToControls = [&](int idx, double v, bool) { sent.emplace_back(idx, v); };
    attachment.close = [&] { plug.DetachUI(); };

    // While closed, changes are dropped: opening shows every value anyway.
    ASSERT_EQ(iplug::IPlugAU::DoSetParameter(&plug, TestPlug::kGain, kAudioUnitScope_Global, 0, 6.f, 0),
              noErr);
    plug.DeliverHostChanges();
    EXPECT_TRUE(sent.empty());

    plug.AttachUI(attachment);
    // Attaching queues nothing, so a delivery straight after it has nothing to send.
    plug.DeliverHostChanges();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(iplug::IPlugAU::DoSetParameter(&plug, TestPlug::kGain, kAudioUnitScope_Global, 0, -12.f, 0),
              noErr);
    // Gain is set twice before the tick; only the last value, 12 dB, is delivered, as normalized
    // 0.75.
    ASSERT_EQ(iplug::IPlugAU::DoSetParameter(&plug, TestPlug::kGain, kAudioUnitScope_Global, 0, 12.f, 0),
              noErr);
    // An immediate scheduled event setting mode to 0 counts as a host change too; 0 normalizes to
    // 0.0.
    AudioUnitParameterEvent event{
        kAudioUnitScope_Global, 0, TestPlug::kMode, kParameterEvent_Immediate, 0, 0.f, 0};
    ASSERT_EQ(iplug::IPlugAU::DoScheduleParameters(&plug, &event, 1), noErr);
    EXPECT_TRUE(sent.empty());  // nothing reaches the editor off the main thread's tick
    // Running every timer due within five seconds includes the plug's idle timer, which delivers
    // the queued changes.
    iplug::Timer::RunDue(iplug::Timer::Clock::now() + std::chrono::seconds(5));
    ASSERT_EQ(sent.size(), 2u);  // once per parameter, with its latest value
    EXPECT_EQ(sent[0], (std::pair<int, double>{TestPlug::kGain, 0.75}));
    EXPECT_EQ(sent[1], (std::pair<int, double>{TestPlug::kMode, 0.0}));
    plug.CloseUI();
}

// Saves the default state through ClassInfo, changes gain and mode, then restores it. The
// defaults, 0 dB and index 1, normalize to 0.5 each, and freq's normalized default is read from
// the parameter.
TEST(EditorDelegate, AStateRestoredThroughClassInfoReachesTheOpenEditorOnTheNextIdleTick) {
    TestPlug plug(iplug::InstanceInfo{});
    uint32_t size = 0;
    uint8_t writable = 0;
    ASSERT_EQ(iplug::IPlugAU::DoGetPropertyInfo(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                                0, &size, &writable),
              noErr);
    std::vector<uint8_t> saved(size);
    ASSERT_EQ(iplug::IPlugAU::DoGetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                            saved.data(), &size),
              noErr);

    std::vector<std::pair<int, double>> sent;
    iplug::igraphics::IGEditorDelegate::EditorAttachment attachment;
    attachment.ui = reinterpret_cast<iplug::igraphics::IGraphics*>(&plug);
    attachment.sendToControls = [&](int idx, double v, bool) { sent.emplace_back(idx, v); };
    attachment.close = [&] { plug.DetachUI(); };
    plug.AttachUI(attachment);
    plug.GetParam(TestPlug::kGain)->Set(12);
    plug.GetParam(TestPlug::kMode)->Set(2);

    // The host may call from any thread: the restore itself leaves the editor alone.
    ASSERT_EQ(iplug::IPlugAU::DoSetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                            saved.data(), size),
              noErr);
    EXPECT_TRUE(sent.empty());
    iplug::Timer::RunDue(iplug::Timer::Clock::now() + std::chrono::seconds(5));
    const std::vector<std::pair<int, double>> restored = {
        {TestPlug::kGain, 0.5},
        {TestPlug::kMode, 0.5},
        {TestPlug::kFreq, plug.GetParam(TestPlug::kFreq)->GetNormalized()}};
    EXPECT_EQ(sent, restored) << "every parameter once, with the restored value";
    plug.CloseUI();
}

}  // namespace
