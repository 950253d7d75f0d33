/*
 * Tests the Audio Unit glue between a host and an iplug plug-in through TestPlug. TestPlug records
 * what the framework calls on it (parameter changes, resets, sample rate, block size, blocks,
 * idles) and can be made to throw in construction, reset or processing. Each Glue test opens a
 * fresh unit through the factory and reaches the plug-in at offset 64 of the record. The tests
 * cover the record's layout, selector lookup, open and close, format and preparation rules,
 * exceptions becoming statuses, rendering, bypass, parameters, saved state, properties and the
 * older entry point. GluePlaying races renders against preparations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/audio_unit_instance.hpp"
#include "platform/audiounit/class_info.hpp"
#include "platform/iplug/test_plug.hpp"

using ombrithal::testing::TestPlug;

// Makes the factory build each TestPlug in the record's storage with "Test_View" as its view
// class, which the first test reads back.
template <>
struct iplug::PlugMaker<TestPlug> {
    static TestPlug* Make(void* memory) { return new (memory) TestPlug(iplug::InstanceInfo{"Test_View"}); }
};

// The older entry point makes its plug-in here.
iplug::IPlugAU* iplug::MakePlug(void* memory) {
    // With storage given, the plug-in is built in place; with null, it goes on the heap, which is
    // what the older entry point test opens and closes.
    const InstanceInfo info{"Test_View"};
    return memory ? new (memory) TestPlug(info) : new TestPlug(info);
}

namespace {

using Factory = iplug::IPlugAUFactory<TestPlug, false>;
using ombrithal::host::AudioUnitInstance;

// Wraps the factory in a plain function so AudioUnitInstance::open can take its address.
void* testFactory() { return Factory::Factory(); }

class Glue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The throw flags are static and shared by every test, so both SetUp and TearDown clear
        // them: a test that stops midway must not leave the next one throwing.
        TestPlug::throwInConstructor = TestPlug::throwInReset = TestPlug::throwInProcess = false;
        OSStatus status = 0;
        unit = AudioUnitInstance::open(&testFactory, status);
        ASSERT_EQ(status, noErr);
        ASSERT_TRUE(unit);
    }
    void TearDown() override {
        TestPlug::throwInConstructor = TestPlug::throwInReset = TestPlug::throwInProcess = false;
    }

    // The plug-in object lives in the record's storage, right after the eight header words.
    TestPlug& plug() const { return *reinterpret_cast<TestPlug*>(static_cast<char*>(unit->record()) + 64); }

    // Owns the opened unit; its destruction at the end of each test closes the unit and destroys
    // the plug-in.
    std::unique_ptr<AudioUnitInstance> unit;
};

TEST_F(Glue, TheRecordIsTheInterfaceThenConstructDestructAndTheStorage) {
    // Reads the record as eight pointer slots: Open, Close, Lookup, Construct and Destruct are
    // set, while slots 3, 6 and 7 stay null.
    auto** words = static_cast<void**>(unit->record());
    auto* interface = static_cast<AudioComponentPlugInInterface*>(unit->record());
    EXPECT_NE(words[0], nullptr);  // Open
    EXPECT_NE(words[1], nullptr);  // Close
    EXPECT_NE(words[2], nullptr);  // Lookup
    EXPECT_EQ(words[3], nullptr);
    EXPECT_NE(words[4], nullptr);  // Construct
    EXPECT_NE(words[5], nullptr);  // Destruct
    EXPECT_EQ(words[6], nullptr);
    EXPECT_EQ(words[7], nullptr);
    EXPECT_EQ(interface->reserved, nullptr);
    // The object in the storage is the one the host opened: it keeps the host's handle.
    EXPECT_EQ(plug().GetComponentInstance(), reinterpret_cast<AudioComponentInstance>(unit.get()));
    EXPECT_EQ(plug().GetInstanceInfo().mCocoaViewFactoryClassName, "Test_View");
}

TEST_F(Glue, LookupAnswersOnlyForItsSelectors) {
    // Selectors with no method: the gaps 8, 12 and 13, the bounds 0 and 19 upward, and the
    // extremes of int16_t.
    const int16_t none[] = {-1, 0, 8, 12, 13, 19, 20, 1000, INT16_MIN, INT16_MAX};
    for (int16_t s : none) EXPECT_EQ(unit->method(s), nullptr) << s;
    const int16_t some[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18};
    for (int16_t s : some) EXPECT_NE(unit->method(s), nullptr) << s;
}

TEST(GlueOpen, AConstructorThatThrowsGivesAnErrorAndLeavesNothing) {
    // The counters are static and run across tests, so only the change from these starting values
    // is checked.
    const int constructed = TestPlug::constructed, destroyed = TestPlug::destroyed;
    TestPlug::throwInConstructor = true;
    // Twenty failed opens, so a leak on each failure would add up for the leak check at the end.
    for (int i = 0; i < 20; ++i) {
        OSStatus status = noErr;
        auto unit = AudioUnitInstance::open(&testFactory, status);
        EXPECT_EQ(unit, nullptr);
        EXPECT_EQ(status, kAudioUnitErr_FailedInitialization);
    }
    TestPlug::throwInConstructor = false;
    // Close freed the records without running a destructor on storage that was never built.
    EXPECT_EQ(TestPlug::constructed, constructed);
    EXPECT_EQ(TestPlug::destroyed, destroyed);
#if defined(__SANITIZE_ADDRESS__)
    // A nonzero result means the leak checker found unreachable memory from the failed opens.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(GlueOpen, OpenAndCloseRunConstructorAndDestructorOnce) {
    const int constructed = TestPlug::constructed, destroyed = TestPlug::destroyed;
    {
        OSStatus status = 0;
        auto unit = AudioUnitInstance::open(&testFactory, status);
        ASSERT_TRUE(unit);
        EXPECT_EQ(TestPlug::constructed, constructed + 1);
        EXPECT_EQ(TestPlug::destroyed, destroyed);
    }
    // Leaving the scope destroyed unit, which closed it and ran the destructor exactly once.
    EXPECT_EQ(TestPlug::destroyed, destroyed + 1);
}

TEST_F(Glue, InitialiseNotifiesEveryParameterAndPreparesOnlyForAChangedFormat) {
    ASSERT_EQ(unit->setStreamFormat(2, 2, 44100), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    // Initialising notifies all three parameters in index order and prepares once, at the stream
    // format's rate.
    EXPECT_EQ(plug().record.paramChanges, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(plug().record.resets, 1);
    EXPECT_EQ(plug().record.sampleRate, 44100);
    // Each case makes its change while uninitialised and then initialises again, so resets caused
    // by the change are counted apart from those at initialise. Example: a new format rate resets
    // 0 then 1; the same rate again 0 then 0; maximum frames or the sample rate property reset at
    // once, 1, and initialise adds none.
    const struct {
        const char* what;
        std::function<OSStatus()> change;  // made while uninitialised
        int resetsByChange, resetsByInitialise;
    } cases[] = {
        {"nothing", [] { return noErr; }, 0, 0},
        {"the stream format's rate", [&] { return unit->setStreamFormat(2, 2, 96000); }, 0, 1},
        {"the same rate again", [&] { return unit->setStreamFormat(2, 2, 96000); }, 0, 0},
        {"the maximum frames", [&] { return unit->setMaximumFrames(256); }, 1, 0},
        {"the sample rate", [&] { return unit->set(kAudioUnitProperty_SampleRate, 48000.0); }, 1, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(unit->uninitialize(), noErr);
        const int before = plug().record.resets;
        ASSERT_EQ(c.change(), noErr) << c.what;
        EXPECT_EQ(plug().record.resets - before, c.resetsByChange) << c.what;
        ASSERT_EQ(unit->initialize(), noErr);
        EXPECT_EQ(plug().record.resets - before, c.resetsByChange + c.resetsByInitialise) << c.what;
    }
    // The last case's 48000 sample rate property replaces the 96000 set through the stream format.
    EXPECT_EQ(plug().record.sampleRate, 48000);
    EXPECT_EQ(plug().record.blockSize, 256);
}

TEST_F(Glue, OnlyOfferedChannelLayoutsInitialise) {
    // Three channels is refused outright. Two in and one out are each offered on their own side,
    // but the 2-1 pair is not among the offered layouts, so only initialise refuses it.
    EXPECT_EQ(unit->setStreamFormat(3, 3, 48000), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(unit->setStreamFormat(2, 1, 48000), noErr);  // each side alone is offered
    EXPECT_EQ(unit->initialize(), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(unit->setStreamFormat(1, 2, 48000), noErr);
    EXPECT_EQ(unit->initialize(), noErr);
    // While initialised the layout stays.
    EXPECT_EQ(unit->setStreamFormat(2, 2, 48000), kAudioUnitErr_CannotDoInCurrentContext);
}

TEST_F(Glue, ThePropertiesThatPrepareAudioResetThePlugIn) {
    ASSERT_EQ(unit->setStreamFormat(2, 2, 44100), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    EXPECT_EQ(plug().record.resets, 1);  // prepared for the stream format
    // Run in order on an initialised unit: reset, sample rate, maximum frames and bypass each
    // prepare once, while offline and the stream format do not.
    const struct {
        const char* what;
        std::function<OSStatus()> call;
        int resets;
    } cases[] = {
        {"reset", [&] { return unit->reset(); }, 1},
        {"sample rate", [&] { return unit->set(kAudioUnitProperty_SampleRate, 96000.0); }, 1},
        {"maximum frames", [&] { return unit->setMaximumFrames(256); }, 1},
        {"bypass", [&] { return unit->set(kAudioUnitProperty_BypassEffect, uint32_t{1}); }, 1},
        {"offline", [&] { return unit->set(kAudioUnitProperty_OfflineRender, uint32_t{1}); }, 0},
        {"stream format", [&] { return unit->setStreamFormat(2, 2, 48000); }, 0},
    };
    for (const auto& c : cases) {
        const int before = plug().record.resets;
        ASSERT_EQ(c.call(), noErr) << c.what;
        EXPECT_EQ(plug().record.resets - before, c.resets) << c.what;
    }
    // The stream format's 48000 was taken without preparing; this reset prepares with it, so the
    // plug-in reports 48000 and the 256-frame block from the earlier case.
    ASSERT_EQ(unit->reset(), noErr);
    EXPECT_EQ(plug().record.sampleRate, 48000);
    EXPECT_EQ(plug().record.blockSize, 256);
}

TEST_F(Glue, SampleRatesThatAreNotPositiveNumbersUpToAMegahertzAreRefused) {
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, 48000.0), noErr);
    const int resets = plug().record.resets;
    // Zero, negative, NaN, infinite, just over a million and far over it are all refused.
    const double bad[] = {0.0,     -44100.0, std::nan(""), std::numeric_limits<double>::infinity(),
                          1000001, 1e300};
    for (double sr : bad) {
        EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, sr), kAudioUnitErr_InvalidPropertyValue) << sr;
        EXPECT_EQ(unit->setStreamFormat(2, 2, sr), kAudioUnitErr_FormatNotSupported) << sr;
    }
    double sr = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_SampleRate, sr), noErr);
    EXPECT_EQ(sr, 48000.0);
    // A refused rate leaves the stored rate at 48000 and prepares nothing.
    EXPECT_EQ(plug().record.resets, resets);
    EXPECT_EQ(unit->setMaximumFrames(0), kAudioUnitErr_InvalidPropertyValue);
    // Exactly 1e6 is accepted, so the upper bound is inclusive.
    ASSERT_EQ(unit->setStreamFormat(2, 2, 1e6), noErr);  // the highest rate taken
    ASSERT_EQ(unit->initialize(), noErr);
    EXPECT_EQ(plug().record.sampleRate, 1e6);
}

TEST_F(Glue, ExceptionsBecomeStatusesAtTheBoundary) {
    ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(64), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    // With reset throwing, both a reset and a sample-rate change, which prepares, come back as
    // kAudioUnitErr_Internal instead of letting the exception escape.
    TestPlug::throwInReset = true;
    EXPECT_EQ(unit->reset(), kAudioUnitErr_Internal);
    EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, 44100.0), kAudioUnitErr_Internal);
    TestPlug::throwInReset = false;
    TestPlug::throwInProcess = true;
    std::vector<float> in(64, 0.5f), l(64), r(64);
    // A throw inside processing becomes the same status from render.
    EXPECT_EQ(unit->render({in.data(), in.data()}, {l.data(), r.data()}, 64), kAudioUnitErr_Internal);
}

TEST_F(Glue, RenderPullsInputDeliversTimeInfoAndWritesOutput) {
    ASSERT_EQ(unit->setStreamFormat(1, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(128), noErr);
    // Tempo and time signature are set before initialising, and the render hands them to the
    // plug-in.
    ASSERT_EQ(unit->setMusicalTime(97.5, 6.f, 8), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_OfflineRender, uint32_t{1}), noErr);
    std::vector<float> in(100), l(100), r(100);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.01f * static_cast<float>(i);
    // Rendering before initialise is refused.
    EXPECT_EQ(unit->render({in.data()}, {l.data(), r.data()}, 100), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(unit->initialize(), noErr);
    // TestPlug doubles its input, and the mono input reaches both outputs. Exact float equality
    // holds because doubling is exact.
    ASSERT_EQ(unit->render({in.data()}, {l.data(), r.data()}, 100), noErr);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(l[i], 2.f * in[i]);
        ASSERT_EQ(r[i], 2.f * in[i]);
    }
    const auto& rec = plug().record;
    EXPECT_EQ(rec.nIn, 1);
    EXPECT_EQ(rec.nOut, 2);
    EXPECT_EQ(rec.tempo, 97.5);
    EXPECT_EQ(rec.numerator, 6);
    EXPECT_EQ(rec.denominator, 8);
    EXPECT_TRUE(rec.offline);
    // 129 frames is one over the 128 maximum; a single output buffer where two channels are
    // configured is a parameter error.
    EXPECT_EQ(unit->render({in.data()}, {l.data(), r.data()}, 129), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(unit->render({in.data()}, {l.data()}, 100), kAudio_ParamError);  // a buffer short
}

TEST_F(Glue, HostBypassCopiesInputWithoutCallingTheAudioHook) {
    ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(64), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, uint32_t{1}), noErr);
    std::vector<float> a(64, 0.25f), b(64, -0.5f), l(64), r(64);
    ASSERT_EQ(unit->render({a.data(), b.data()}, {l.data(), r.data()}, 64), noErr);
    EXPECT_EQ(l, a);
    EXPECT_EQ(r, b);
    // No block reached the plug-in: under bypass the framework copies each input to its output
    // itself.
    EXPECT_EQ(plug().record.blocks, 0);
    uint32_t bypass = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_BypassEffect, bypass), noErr);
    EXPECT_EQ(bypass, 1u);
}

TEST_F(Glue, ParametersAsTheHostSeesThem) {
    const auto params = unit->parameters();
    // TestPlug exposes three parameters: Gain in dB from −24 to 24, Mode as stepped with value
    // texts, and a third with unit 12 and an exponential shape.
    ASSERT_EQ(params.size(), 3u);
    EXPECT_STREQ(params[0].info.name, "Gain");
    EXPECT_STREQ(params[0].info.unitName, "dB");
    EXPECT_EQ(params[0].info.unit, 21u);
    EXPECT_EQ(params[0].info.minValue, -24.f);
    EXPECT_EQ(params[0].info.maxValue, 24.f);
    EXPECT_EQ(params[0].display, "0.0");
    EXPECT_STREQ(params[1].info.name, "Mode");
    EXPECT_TRUE(params[1].info.flags & kAudioUnitParameterFlag_IsStepped);
    ASSERT_EQ(params[1].texts.size(), 3u);
    EXPECT_STREQ(params[1].texts[2].text, "C");
    EXPECT_EQ(params[1].display, "B");
    EXPECT_EQ(params[2].info.unit, 12u);
    EXPECT_TRUE(params[2].info.flags & kAudioUnitParameterFlag_ExpShape);
    EXPECT_EQ(unit->displayText(TestPlug::kMode, 2.f), "C");
    // A value of 7 is clamped to Mode's top, 2, before its text is looked up; parameter index 7
    // does not exist and gives empty text.
    EXPECT_EQ(unit->displayText(TestPlug::kMode, 7.f), "C");  // constrained first
    EXPECT_EQ(unit->displayText(7), "");
}

TEST_F(Glue, HostParameterChangesAreConstrainedAndNotified) {
    // 30 is clamped to Gain's maximum, 24, and the plug-in is notified once with the clamped
    // value.
    ASSERT_EQ(unit->setParameter(TestPlug::kGain, 30.f), noErr);
    AudioUnitParameterValue v = 0;
    ASSERT_EQ(unit->getParameter(TestPlug::kGain, v), noErr);
    EXPECT_EQ(v, 24.f);
    EXPECT_EQ(plug().record.paramChanges, std::vector<int>{TestPlug::kGain});
    EXPECT_EQ(plug().record.valuesSeen, std::vector<double>{24.0});
    // Neither NaN nor the unknown index 3 changes the value or adds a notification, as the checks
    // that follow show.
    EXPECT_EQ(unit->setParameter(TestPlug::kGain, std::nanf("")), kAudio_ParamError);
    EXPECT_EQ(unit->setParameter(3, 0.f), kAudioUnitErr_InvalidParameter);
    ASSERT_EQ(unit->getParameter(TestPlug::kGain, v), noErr);
    EXPECT_EQ(v, 24.f);
    EXPECT_EQ(plug().record.paramChanges.size(), 1u);
}

TEST_F(Glue, ClassInfoCarriesTheStateToAnotherInstance) {
    ASSERT_EQ(unit->setParameter(TestPlug::kGain, -7.5f), noErr);
    ASSERT_EQ(unit->setParameter(TestPlug::kFreq, 440.f), noErr);
    // The saved bytes decode as a ClassInfo carrying the version, type, subtype, manufacturer,
    // name and the plug-in's data.
    const auto bytes = unit->classInfo();
    ASSERT_TRUE(bytes);
    const auto info = audiounit::ClassInfo::decode(bytes->data(), bytes->size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->integer("version"), 0x00020304);
    EXPECT_EQ(info->integer("type"), kAudioUnitType_Effect);
    EXPECT_EQ(info->integer("subtype"), iplug::FourCC("Tst1"));
    EXPECT_EQ(info->integer("manufacturer"), iplug::FourCC("Mkr1"));
    EXPECT_EQ(info->text("name"), "Test");
    ASSERT_NE(info->data("data"), nullptr);

    OSStatus status = 0;
    auto other = AudioUnitInstance::open(&testFactory, status);
    ASSERT_TRUE(other);
    // The second unit's plug-in is reached at the same offset 64 into its record.
    auto& otherPlug = *reinterpret_cast<TestPlug*>(static_cast<char*>(other->record()) + 64);
    ASSERT_EQ(other->setClassInfo(*bytes), noErr);
    AudioUnitParameterValue v = 0;
    other->getParameter(TestPlug::kGain, v);
    EXPECT_EQ(v, -7.5f);
    other->getParameter(TestPlug::kFreq, v);
    EXPECT_EQ(v, 440.f);
    // Restoring the state notifies all three parameters in index order, as initialise does.
    EXPECT_EQ(otherPlug.record.paramChanges, (std::vector<int>{0, 1, 2}));
}

TEST_F(Glue, ADamagedOrForeignClassInfoIsRefusedAndChangesNothing) {
    ASSERT_EQ(unit->setParameter(TestPlug::kGain, 3.f), noErr);
    audiounit::ClassInfo shortData;
    // Four refused inputs: data only three bytes long, another subtype with three doubles, no data
    // entry at all, and bytes that are no encoding. Each is refused, and Gain keeps its 3.
    shortData.setData("data", "\x01\x02\x03", 3);
    audiounit::ClassInfo foreign;
    foreign.setInteger("subtype", iplug::FourCC("Othr"));
    const double values[3] = {1, 1, 1000};
    foreign.setData("data", values, sizeof values);
    audiounit::ClassInfo noData;
    noData.setText("name", "x");
    const std::vector<uint8_t> cases[] = {shortData.encode(), foreign.encode(), noData.encode(), {1, 2, 3}};
    for (const auto& bytes : cases) EXPECT_EQ(unit->setClassInfo(bytes), kAudioUnitErr_InvalidPropertyValue);
    AudioUnitParameterValue v = 0;
    unit->getParameter(TestPlug::kGain, v);
    EXPECT_EQ(v, 3.f);
}

TEST_F(Glue, TailLatencyChannelsAndIdentity) {
    const auto configs = unit->channelConfigurations();
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[1].inChannels, 1);
    EXPECT_EQ(configs[1].outChannels, 2);
    int notified = 0;
    auto m = unit->method(kAudioUnitAddPropertyListenerSelect);
    // The unary plus turns the capture-free lambda into the plain function pointer the listener
    // call takes; n is the counter passed in as user data.
    auto listener = +[](void* n, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        ++*static_cast<int*>(n);
    };
    // Adds the listener through the method from the record's lookup, as a host calling by selector
    // would.
    ASSERT_EQ(reinterpret_cast<AudioUnitAddPropertyListenerProc>(m)(
                  unit->record(), kAudioUnitProperty_TailTime, listener, &notified),
              noErr);
    // The tail is one second, so at 32000 Hz it is 32000 samples, and the rate change notifies the
    // tail listener once.
    ASSERT_EQ(unit->set(kAudioUnitProperty_SampleRate, 32000.0), noErr);
    EXPECT_EQ(unit->tailSamples(), 32000u);
    EXPECT_EQ(notified, 1);
    double seconds = 0;
    ASSERT_EQ(unit->get(kAudioUnitProperty_TailTime, seconds), noErr);
    EXPECT_DOUBLE_EQ(seconds, 1.0);
    EXPECT_EQ(unit->latencySamples(), 0u);
    const auto info = unit->componentInfo();
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->name, "Test");
    EXPECT_STREQ(info->manufacturerName, "Maker");
    EXPECT_STREQ(info->channelIO, "1-1 1-2 2-2");
    EXPECT_EQ(info->description.componentType, static_cast<OSType>(kAudioUnitType_Effect));
    AUCocoaViewInfo view{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_CocoaUI, view), noErr);
    EXPECT_STREQ(view.viewClassName, "Test_View");
    // The tail time is read-only, and an unknown property ID is refused as invalid.
    EXPECT_EQ(unit->set(kAudioUnitProperty_TailTime, 1.0), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(unit->set(uint32_t{12345}, 1.0), kAudioUnitErr_InvalidProperty);
}

TEST_F(Glue, WithoutAGraphicsLayerThereIsNoEditorToOpen) {
    // Opening the editor (open = 1) with no graphics layer is unimplemented; closing one that is
    // closed succeeds, and reading the state overwrites the 7 with 0.
    AUEditorWindow window{nullptr, 1};
    EXPECT_EQ(unit->set(kAudioUnitProperty_EditorWindow, window), kAudio_UnimplementedError);
    window.open = 0;
    EXPECT_EQ(unit->set(kAudioUnitProperty_EditorWindow, window), noErr);  // closing a closed editor
    AUEditorWindow state{nullptr, 7};
    ASSERT_EQ(unit->get(kAudioUnitProperty_EditorWindow, state), noErr);
    EXPECT_EQ(state.open, 0u);
}

TEST_F(Glue, TheHostsMainLoopRunsTheIdleTimer) {
    ASSERT_EQ(unit->idle(), noErr);
    // A time one second ahead on the steady clock, in milliseconds; handing it in as the main-loop
    // idle runs the plug-in's idle at least once.
    const double later = std::chrono::duration<double, std::milli>(
                             (std::chrono::steady_clock::now() + std::chrono::seconds(1)).time_since_epoch())
                             .count();
    ASSERT_EQ(unit->set(kAudioUnitProperty_MainLoopIdle, later), noErr);
    EXPECT_GE(plug().record.idles, 1);
}

TEST(GlueEntry, TheOlderEntryPointOpensAndClosesAHeapPlugIn) {
    const int destroyed = TestPlug::destroyed;
    void* storage = nullptr;
    // params[0] is the instance handle the entry receives; params[1] points at the slot where the
    // entry writes the plug-in's storage.
    ComponentParameters open{};
    open.what = kComponentOpenSelect;
    open.params[0] = 0x1234;
    open.params[1] = reinterpret_cast<intptr_t>(&storage);
    ASSERT_EQ(iplug::IPlugAU::IPlugAUEntry(&open, nullptr), noErr);
    ASSERT_NE(storage, nullptr);
    ComponentParameters version{};
    version.what = kComponentVersionSelect;
    // The version selector returns 0x00020304, the same version the saved state carries.
    EXPECT_EQ(iplug::IPlugAU::IPlugAUEntry(&version, storage), 0x00020304);
    ComponentParameters canDo{};
    canDo.what = kComponentCanDoSelect;
    canDo.params[0] = kAudioUnitResetSelect;
    // CanDo answers 1 for reset and 0 for render, and the unknown selector 14 gives
    // badComponentSelector.
    EXPECT_EQ(iplug::IPlugAU::IPlugAUEntry(&canDo, storage), 1);
    canDo.params[0] = kAudioUnitRenderSelect;
    EXPECT_EQ(iplug::IPlugAU::IPlugAUEntry(&canDo, storage), 0);
    ComponentParameters unknown{};
    unknown.what = 14;
    EXPECT_EQ(iplug::IPlugAU::IPlugAUEntry(&unknown, storage), badComponentSelector);
    ComponentParameters close{};
    close.what = kComponentCloseSelect;
    ASSERT_EQ(iplug::IPlugAU::IPlugAUEntry(&close, storage), noErr);
    EXPECT_EQ(TestPlug::destroyed, destroyed + 1);

    TestPlug::throwInConstructor = true;
    storage = nullptr;
    // A constructor that throws makes the open fail and leaves storage null, with nothing leaked.
    EXPECT_EQ(iplug::IPlugAU::IPlugAUEntry(&open, nullptr), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(storage, nullptr);
    TestPlug::throwInConstructor = false;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A render held inside the plug-in's audio hook, and a second thread setting a property that prepares audio.
class GluePlaying : public Glue {
  protected:
    // Every GluePlaying render uses 64 frames, the unit's maximum.
    static constexpr uint32_t kFrames = 64;

    void SetUp() override {
        Glue::SetUp();
        ASSERT_EQ(unit->setStreamFormat(2, 2, 48000), noErr);
        ASSERT_EQ(unit->setMaximumFrames(kFrames), noErr);
        ASSERT_EQ(unit->initialize(), noErr);
        // Each input sample differs from the others (in[5] is 0.255), so pass-through and doubling
        // can be told apart sample by sample.
        for (uint32_t i = 0; i < kFrames; ++i) in[i] = 0.25f + 0.001f * static_cast<float>(i);
    }

    OSStatus render(std::vector<float>& l, std::vector<float>& r) {
        return unit->render({in.data(), in.data()}, {l.data(), r.data()}, kFrames);
    }

    std::vector<float> in = std::vector<float>(kFrames);
};

TEST_F(GluePlaying, APreparationWaitsForTheRenderInProgress) {
    std::atomic<bool> inside{false}, release{false};
    // Holds the render inside the audio hook, raising inside, until the test sets release.
    plug().duringProcess = [&] {
        inside = true;
        while (!release) std::this_thread::yield();
    };
    const int resets = plug().record.resets;
    std::thread audio([&] {
        std::vector<float> l(kFrames), r(kFrames);
        EXPECT_EQ(render(l, r), noErr);
    });
    while (!inside) std::this_thread::yield();
    // Changing the sample rate prepares, so this thread must wait for the held render to end.
    std::thread host([&] { EXPECT_EQ(unit->set(kAudioUnitProperty_SampleRate, 96000.0), noErr); });
    // Once the host's thread waits at the gate, the reset has not run and cannot run until the render ends.
    while (!plug().GetRenderGate().preparing() && plug().record.resets == resets) std::this_thread::yield();
    EXPECT_EQ(plug().record.resets, resets);
    release = true;
    audio.join();
    host.join();
    EXPECT_EQ(plug().record.resets, resets + 1);
    // Reset and processing never ran at the same time, and the gate is left open afterwards.
    EXPECT_EQ(plug().overlaps, 0);
    EXPECT_FALSE(plug().GetRenderGate().preparing());
}

TEST_F(GluePlaying, RendersDuringAPreparationPassTheInputThroughWithoutWaiting) {
    std::atomic<bool> inside{false}, release{false};
    // Holds the reset inside the plug-in until release, so the renders below happen during a
    // preparation.
    plug().duringReset = [&] {
        inside = true;
        while (!release) std::this_thread::yield();
    };
    std::thread host([&] { EXPECT_EQ(unit->reset(), noErr); });
    while (!inside) std::this_thread::yield();
    const int blocks = plug().record.blocks;
    std::vector<float> l(kFrames), r(kFrames);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(render(l, r), noErr);
        EXPECT_EQ(l, in);  // the plug-in doubles; this is the framework's copy
        EXPECT_EQ(r, in);
    }
    // An unchanged block count shows that the audio hook was never called while the reset was
    // held.
    EXPECT_EQ(plug().record.blocks, blocks);
    release = true;
    host.join();
    plug().duringReset = nullptr;
    ASSERT_EQ(render(l, r), noErr);
    // Once the preparation ends, the plug-in processes again and doubles the input: in[5] 0.255
    // comes back as 0.51.
    EXPECT_EQ(l[5], 2.f * in[5]);
    EXPECT_EQ(plug().record.blocks, blocks + 1);
}

TEST_F(GluePlaying, AResetWhileAnotherPreparationRunsIsNotRunTwiceAtOnce) {
    std::atomic<bool> inside{false}, release{false};
    plug().duringReset = [&] {
        // Only the first reset to enter is held; any later entry returns at once.
        if (inside.exchange(true)) return;
        while (!release) std::this_thread::yield();
    };
    const int resets = plug().record.resets;
    // Setting bypass prepares, as the earlier cases show, and this thread stays inside the held
    // reset.
    std::thread host([&] { EXPECT_EQ(unit->set(kAudioUnitProperty_BypassEffect, uint32_t{0}), noErr); });
    while (!inside) std::this_thread::yield();
    // A reset from the audio thread between renders: the preparation under way already prepares for the
    // current format, so this one returns without waiting.
    EXPECT_EQ(unit->reset(), noErr);
    // The audio thread's reset ran nothing while the preparation was held, and after release
    // exactly one reset is counted.
    EXPECT_EQ(plug().record.resets, resets);
    release = true;
    host.join();
    EXPECT_EQ(plug().record.resets, resets + 1);
}

TEST_F(GluePlaying, TheMaximumFramesCanShrinkWhileInitialisedButNotGrow) {
    // While initialised, the maximum may drop to 32 but not rise to 128, and a 64-frame render
    // then exceeds it; growing works again only after uninitialise.
    EXPECT_EQ(unit->setMaximumFrames(kFrames * 2), kAudioUnitErr_CannotDoInCurrentContext);
    ASSERT_EQ(unit->setMaximumFrames(kFrames / 2), noErr);
    std::vector<float> l(kFrames), r(kFrames);
    EXPECT_EQ(render(l, r), kAudioUnitErr_TooManyFramesToProcess);
    ASSERT_EQ(unit->setMaximumFrames(kFrames), noErr);
    EXPECT_EQ(render(l, r), noErr);
    ASSERT_EQ(unit->uninitialize(), noErr);
    ASSERT_EQ(unit->setMaximumFrames(kFrames * 2), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
}

TEST_F(Glue, OutputBelowTheSmallestNormalFloatIsSentAsZero) {
    ASSERT_EQ(unit->setStreamFormat(1, 1, 48000), noErr);
    ASSERT_EQ(unit->setMaximumFrames(8), noErr);
    ASSERT_EQ(unit->initialize(), noErr);
    // tiny is the smallest normal float, so halving it is still representable as a double input to
    // doubling, and quartering it is subnormal.
    const float tiny = std::numeric_limits<float>::min();
    // The plug-in doubles its input: half the smallest normal float comes back as the smallest normal one,
    // and a quarter of it, subnormal as a float, comes back as zero.
    std::vector<float> in = {tiny / 2, -tiny / 2, tiny / 4, -tiny / 4, 1e-40f, 0.f, 1.f, -0.5f};
    // Filled with 9 so that every zero in the result was written by the render.
    std::vector<float> out(8, 9.f);
    ASSERT_EQ(unit->render({in.data()}, {out.data()}, 8), noErr);
    // 1e-40f is already subnormal and stays subnormal when doubled, so it comes back as zero like
    // the quarters.
    EXPECT_EQ(out, (std::vector<float>{tiny, -tiny, 0.f, 0.f, 0.f, 0.f, 2.f, -1.f}));
    for (float x : out) EXPECT_NE(std::fpclassify(x), FP_SUBNORMAL);
}

}  // namespace
