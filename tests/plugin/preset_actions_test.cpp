/*
 * Exercises saving, loading, removing and applying presets on one plug-in whose preset folder is
 * emptied before and after each test. A headless editor records message boxes and redraws, and a
 * registered parameter event listener records what the host hears. Preset states are made by
 * serializing a second instance, then wrapped in preset text or in the host's class-info project.
 * The later tests run a host thread against main-thread loads and saves. They check that every
 * saved or restored state keeps its name, factory mark, modified mark and sound together. Failures
 * show a box while the editor is open and stay silent while it is closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "editor/controls/preset_bar_control.hpp"
#include "platform/audiounit/audio_unit.hpp"
#include "platform/audiounit/class_info.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"
#include "plugin/ombrithal.hpp"
#include "plugin/state_chunk.hpp"
#include "presets/base64.hpp"
#include "presets/factory_presets.hpp"
#include "presets/preset_file.hpp"
#include "presets/preset_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using corvandell::presets::SavedPreset;
using iplug::igraphics::IGraphicsHeadless;
using iplug::igraphics::kNO;
using iplug::igraphics::kYES;
using ombrithal::testing::presetText;
using ombrithal::testing::readText;
using ombrithal::testing::writeText;

using Box = IGraphicsHeadless::MessageBoxShown;

// Values well away from every default, one per parameter, each a value its parameter can hold.
constexpr double kEdited[20] = {0,    2,   3,   35,   1.5, 20, 0, 5,   120, -3,
                                2500, 4.5, 2.5, 8000, -6,  40, 9, 700, 10,  -2.5};

// Collects, in arrival order, every event the plug-in sends to the listener; proc is the C
// callback, and self is the HostEvents given as the listener's context.
struct HostEvents {
    std::vector<AudioUnitEvent> events;
    static void proc(void* self, const AudioUnitEvent* e) {
        static_cast<HostEvents*>(self)->events.push_back(*e);
    }
};

// A plug-in, its preset folder emptied, and what reaches the host.
class PresetActions : public ::testing::Test {
  protected:
    // The folder is removed before anything else, so every test starts with no saved presets.
    void SetUp() override {
        folder = plug->presetDirectory();
        ASSERT_FALSE(folder.empty());
        fs::remove_all(folder);
        AUParameterEventListener listener{&HostEvents::proc, &host};
        // Registration must succeed, or tests that expect an empty event list would pass without
        // hearing anything.
        ASSERT_EQ(iplug::IPlugAU::DoSetProperty(plug.get(), kAudioUnitProperty_ParameterEventListener,
                                                kAudioUnitScope_Global, 0, &listener, sizeof listener),
                  noErr);
    }
    // The editor is closed before the folder goes; CloseEditor is called even when no editor was
    // opened.
    void TearDown() override {
        iplug::igraphics::CloseEditor(*plug);
        fs::remove_all(folder);
        // The folder may have been a plain file in a test.
        std::error_code ignored;
        fs::remove(folder, ignored);
    }

    // ui is only set here; boxes() dereferences it, so it must follow a successful openEditor.
    IGraphicsHeadless* openEditor() {
        ui = dynamic_cast<IGraphicsHeadless*>(iplug::igraphics::OpenEditor(*plug));
        return ui;
    }
    const std::vector<Box>& boxes() const { return ui->GetMessageBoxes(); }

    // Reads kNumParams values, so the array must hold at least that many.
    void setAll(const double* values) {
        for (int i = 0; i < kNumParams; ++i) plug->GetParam(i)->Set(values[i]);
    }
    std::vector<double> values() const { return plug->soundSnapshot(); }
    // The idle handler's snapshot step, run by hand.
    void tick() { plug->takePresetSnapshotStep(); }

    // A file in the preset folder holding this state.
    fs::path writePresetFile(const std::string& file, const std::string& text) {
        fs::create_directories(folder);
        writeText(folder / file, text);
        return folder / file;
    }
    // On a miss this records a failure but returns an empty preset, so the test goes on to report
    // more.
    SavedPreset listed(const std::string& name) {
        for (SavedPreset& p : plug->savedPresets())
            if (p.name == name) return p;
        ADD_FAILURE() << "not listed: " << name;
        return {};
    }

    std::unique_ptr<Ombrithal> plug = std::make_unique<Ombrithal>(iplug::InstanceInfo{"Ombrithal_View"});
    HostEvents host;
    fs::path folder;
    IGraphicsHeadless* ui = nullptr;
};

// The state another plug-in would save with these values, accent and editor width.
std::vector<unsigned char> stateOf(const double* values, int accent, float scale) {
    // The editor is open while the scale is applied and the state serialized, so the returned
    // chunk carries that editor size.
    Ombrithal other(iplug::InstanceInfo{"Ombrithal_View"});
    for (int i = 0; i < kNumParams; ++i) other.GetParam(i)->Set(values[i]);
    other.setAccentIndex(accent);
    iplug::igraphics::OpenEditor(other);
    other.applyEditorScale(scale);
    iplug::IByteChunk chunk;
    other.SerializeState(chunk);
    iplug::igraphics::CloseEditor(other);
    return {chunk.GetData(), chunk.GetData() + chunk.Size()};
}

// A fresh instance's snapshot is the default sound.
std::vector<double> defaults() {
    Ombrithal fresh(iplug::InstanceInfo{"Ombrithal_View"});
    return fresh.soundSnapshot();
}

void expectValues(const std::vector<double>& got, const double* want) {
    ASSERT_EQ(got.size(), 20u);
    // Relative tolerance of 1e-9, at least 1e-9 absolute, as in the parameter tests.
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << i;
}

TEST_F(PresetActions, SaveThenLoadRestoresEveryParameterTheAccentTheSizeAndTheName) {
    ASSERT_NE(openEditor(), nullptr);
    setAll(kEdited);
    plug->setAccentIndex(2);
    plug->applyEditorScale(1.5f);
    // The leading spaces and trailing tab are trimmed, and the trimmed name is both the file's
    // stem and the current preset's name.
    plug->savePreset("  Warm room\t", false);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(fs::is_regular_file(folder / "Warm room.ompreset"));
    EXPECT_EQ(plug->presetName(), "Warm room");

    // Elsewhere: defaults, another accent, another size, another preset.
    const std::vector<double> start = defaults();
    setAll(start.data());
    plug->setAccentIndex(0);
    plug->applyEditorScale(1.f);
    plug->currentPresetName = "Other";
    // Cleared so that only the load's events are counted below.
    host.events.clear();

    plug->loadPreset(listed("Warm room"));
    EXPECT_TRUE(boxes().empty());
    expectValues(values(), kEdited);
    EXPECT_EQ(plug->accentIndex.load(), 2);
    EXPECT_NEAR(ui->GetDrawScale(), 1.5f, 0.01f);
    EXPECT_EQ(plug->presetName(), "Warm room");
    EXPECT_FALSE(plug->presetIsFactory());

    // The host hears one gesture over all twenty: every begin, then every value, then every end.
    ASSERT_EQ(host.events.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        const std::uint32_t kind = i < 20   ? kAudioUnitEvent_BeginParameterChangeGesture
                                   : i < 40 ? kAudioUnitEvent_ParameterValueChange
                                            : kAudioUnitEvent_EndParameterChangeGesture;
        EXPECT_EQ(host.events[i].eventType, kind) << i;
        EXPECT_EQ(host.events[i].parameterID, i % 20) << i;
    }
}

TEST_F(PresetActions, AStoredSizeWithinAHundredthOfTheOpenScaleIsNotApplied) {
    struct Case {
        float saved, open;
    };
    // 1.5 over 1 and 1 over 2 differ by more than 0.01, so the saved size applies; 1.5 over 1.495
    // and 1 over 1.005 differ by 0.005, so the open scale stays.
    for (Case c : {Case{1.5f, 1.f}, Case{1.5f, 1.495f}, Case{1.f, 2.f}, Case{1.f, 1.005f}}) {
        SCOPED_TRACE(::testing::Message() << c.saved << " over " << c.open);
        writePresetFile("Sized.ompreset", presetText("Sized", stateOf(kEdited, 1, c.saved)));
        ASSERT_NE(openEditor(), nullptr);
        plug->applyEditorScale(c.open);
        const float before = ui->GetDrawScale();
        plug->loadPreset(listed("Sized"));
        // For example, saved 1.5 over 1.0 gives |0.5| > 0.01 and expects 1.5, while saved 1.0 over
        // 1.005 expects 1.005 to remain.
        const float expected = std::fabs(c.saved - before) > 0.01f ? c.saved : before;
        EXPECT_NEAR(ui->GetDrawScale(), expected, 0.002f);
        // Closed each round, so the next openEditor builds a fresh editor.
        iplug::igraphics::CloseEditor(*plug);
    }
}

TEST_F(PresetActions, TheModifiedMarkClearsOnSaveAndLoadAndSetsOnAnEdit) {
    ASSERT_NE(openEditor(), nullptr);
    plug->savePreset("Mark", false);
    // The modified mark is worked out by the snapshot step, so each check follows a tick.
    tick();
    EXPECT_FALSE(plug->presetModified());
    plug->GetParam(kMix)->Set(33);
    tick();
    EXPECT_TRUE(plug->presetModified());
    plug->savePreset("Mark", false);
    tick();
    EXPECT_FALSE(plug->presetModified()) << "after saving again";
    plug->GetParam(kMix)->Set(66);
    tick();
    ASSERT_TRUE(plug->presetModified());
    plug->loadPreset(listed("Mark"));
    // A load clears the mark at once, before any tick, and the next tick does not set it again.
    EXPECT_FALSE(plug->presetModified()) << "right after loading";
    tick();
    EXPECT_FALSE(plug->presetModified()) << "after a tick";
    // The second save held Mix 33, so the load brings that back over the 66.
    EXPECT_NEAR(plug->GetParam(kMix)->Value(), 33, 1e-9);
}

TEST_F(PresetActions, TheOpenEditorIsRedrawnOnceWhenASaveOrLoadIsTakenIn) {
    ASSERT_NE(openEditor(), nullptr);
    const int before = ui->SetAllControlsDirtyCalls();
    plug->savePreset("Shown", false);
    // One redraw per save or load taken in; a second step with nothing new must not redraw again.
    plug->presetSnapshotStep();
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), before + 1) << "the bar shows the new name";
    plug->presetSnapshotStep();
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), before + 1) << "nothing changed since";
    plug->loadPreset(listed("Shown"));
    plug->presetSnapshotStep();
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), before + 2);
}

TEST_F(PresetActions, SavingOverAnotherPresetsFileAsksAndKeepsItUnlessTheAnswerIsYes) {
    const fs::path hall = writePresetFile("Hall.ompreset", presetText("Hall", stateOf(kEdited, 3, 1.f)));
    const std::string original = readText(hall);
    const std::string question = "A preset named \"Hall\" already exists. Replace it?";

    // Closed editor: no one can answer, so nothing is saved.
    plug->savePreset(" Hall ", true);
    EXPECT_EQ(readText(hall), original);
    EXPECT_EQ(plug->presetName(), "");

    ASSERT_NE(openEditor(), nullptr);
    // The queued answer is given to the next message box shown.
    ui->QueueMessageBoxResult(kNO);
    plug->savePreset(" Hall ", true);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, question);
    EXPECT_EQ(boxes()[0].caption, "Save preset");
    EXPECT_EQ(boxes()[0].type, iplug::igraphics::kMB_YESNO);
    EXPECT_EQ(readText(hall), original);
    EXPECT_EQ(plug->presetName(), "");

    ui->QueueMessageBoxResult(kYES);
    // " Hall " and "Hall" both trim to the same name and file, so each of the two saves asks the
    // same question.
    plug->savePreset("Hall", true);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, question);
    EXPECT_NE(readText(hall), original);
    EXPECT_EQ(plug->presetName(), "Hall");
    // The yes answer rewrote Hall.ompreset in place, so the listing still holds one preset.
    EXPECT_EQ(plug->savedPresets().size(), 1u) << "replaced, not written beside it";

    // Without asking, a new name writes at once.
    plug->savePreset("Plate", true);
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_TRUE(fs::exists(folder / "Plate.ompreset"));
}

TEST_F(PresetActions, ANameOfBlanksSavesNothingAndALineBreakFindsItsOwnFileAgain) {
    ASSERT_NE(openEditor(), nullptr);
    plug->savePreset(" \t ", false);
    // A name of blanks only saves nothing; the folder is not even created.
    EXPECT_FALSE(fs::exists(folder));
    // Each line-break character becomes one space: "\n" gives "Two lines" and "\r\n" gives "Two
    // lines", a different file, so that save asks nothing.
    plug->savePreset("Two\nlines", false);
    plug->savePreset("Two\r\nlines", true);
    // Only this save asks, because "Two lines" now has its own file.
    plug->savePreset("Two\nlines", true);
    EXPECT_EQ(boxes().size(), 1u) << "asked only before replacing its own file";
    ui->QueueMessageBoxResult(kYES);
    plug->savePreset("Two\nlines", true);
    const auto presets = plug->savedPresets();
    ASSERT_EQ(presets.size(), 2u);
    // The listing is sorted, and the double space sorts before "l", so "Two  lines" comes first.
    EXPECT_EQ(presets[0].name, "Two  lines");
    EXPECT_EQ(presets[1].name, "Two lines");
    EXPECT_EQ(plug->presetName(), "Two lines");
}

TEST_F(PresetActions, RemovingDeletesOnlyThatFileAndKeepsTheCurrentName) {
    ASSERT_NE(openEditor(), nullptr);
    plug->savePreset("Keep", false);
    plug->savePreset("Gone", false);
    const SavedPreset gone = listed("Gone");
    plug->removePreset(gone);
    EXPECT_FALSE(fs::exists(folder / "Gone.ompreset"));
    EXPECT_TRUE(fs::exists(folder / "Keep.ompreset"));
    // Removing a file leaves the current preset's name as it was, even when it names the removed
    // preset.
    EXPECT_EQ(plug->presetName(), "Gone");
    EXPECT_TRUE(boxes().empty());

    // Removing the already deleted file fails, and the box names the file.
    plug->removePreset(gone);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Could not delete the preset: could not delete Gone.ompreset");
    EXPECT_EQ(boxes()[0].caption, "Delete preset");
    EXPECT_EQ(boxes()[0].type, iplug::igraphics::kMB_OK);
    EXPECT_TRUE(fs::exists(folder / "Keep.ompreset"));
}

// Chunks that carry the tag but cannot be read whole.
std::vector<unsigned char> damaged(std::vector<unsigned char> state, std::size_t keep) {
    state.resize(keep);
    return state;
}
// Overwrites the 4 bytes at offset 20, in host byte order, with the given length; the test's name
// for that field is the name length.
std::vector<unsigned char> withNameLength(std::vector<unsigned char> state, std::int32_t length) {
    std::memcpy(state.data() + 20, &length, sizeof length);
    return state;
}

TEST_F(PresetActions, AFileThatCannotBeAppliedChangesNothingAndSaysWhy) {
    const std::vector<unsigned char> good = stateOf(kEdited, 4, 1.5f);
    const std::string damagedText = "Could not load the preset: its state is damaged.";
    const std::string notOurs = "Could not load the preset: it does not hold an Ombrithal state.";
    struct Case {
        const char* what;
        std::string text;  // the file's content; empty: the file vanishes after the listing
        std::string message;
    };
    // The first four cases fail at the file level and name the file. A chunk without the tag is
    // not one of ours. A tagged chunk that is cut short or has an impossible name length is
    // damaged.
    const Case cases[] = {
        {"vanished", "", "Could not load the preset: not an Ombrithal preset: Bad.ompreset"},
        {"another product's header", "Other preset 1\nname=Bad\nstate=QUJDRA==\n",
         "Could not load the preset: not an Ombrithal preset: Bad.ompreset"},
        {"state that is not Base64", "Ombrithal preset 1\nname=Bad\nstate=QU JD\n",
         "Could not load the preset: the preset has no readable state: Bad.ompreset"},
        {"no state", "Ombrithal preset 1\nname=Bad\n",
         "Could not load the preset: the preset has no readable state: Bad.ompreset"},
        {"a foreign chunk", presetText("Bad", {'A', 'B', 'C', 'D', 0, 0, 0, 0}), notOurs},
        {"under four bytes", presetText("Bad", {'1', 'S', 'M'}), notOurs},
        {"only the tag", presetText("Bad", damaged(good, 4)), damagedText},
        {"cut inside the header", presetText("Bad", damaged(good, 20)), damagedText},
        {"cut inside the values", presetText("Bad", damaged(good, good.size() - 20)), damagedText},
        {"a name longer than the chunk", presetText("Bad", withNameLength(good, 1 << 30)), damagedText},
        {"a negative name length", presetText("Bad", withNameLength(good, -24)), damagedText},
    };
    ASSERT_NE(openEditor(), nullptr);
    plug->setAccentIndex(1);
    plug->savePreset("Current", false);
    tick();
    plug->GetParam(kMix)->Set(42);
    tick();
    // Reset so the exchange below reports only what each failed load asked for.
    plug->rebuildEditor.store(false);
    const std::vector<double> before = values();
    const std::size_t boxesBefore = boxes().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty-text case writes a valid file and then deletes it, so the entry points at a
        // file that vanished after listing.
        const fs::path file = writePresetFile("Bad.ompreset", c.text.empty() ? presetText("Bad") : c.text);
        SavedPreset entry{"Bad", {}, file};
        if (c.text.empty()) fs::remove(file);
        host.events.clear();
        const std::size_t shown = boxes().size();
        plug->loadPreset(entry);
        ASSERT_EQ(boxes().size(), shown + 1);
        EXPECT_EQ(boxes().back().text, c.message);
        EXPECT_EQ(boxes().back().caption, "Load preset");
        EXPECT_EQ(boxes().back().type, iplug::igraphics::kMB_OK);
        // Each failed load must leave the sound, host events, name, accent, size and the modified
        // mark from the Mix edit as they were.
        EXPECT_EQ(values(), before);
        EXPECT_TRUE(host.events.empty());
        EXPECT_EQ(plug->presetName(), "Current");
        EXPECT_EQ(plug->accentIndex.load(), 1);
        // exchange also resets the flag for the next case.
        EXPECT_FALSE(plug->rebuildEditor.exchange(false)) << "no accent change asked for";
        EXPECT_NEAR(ui->GetDrawScale(), 1.f, 1e-6);
        tick();
        EXPECT_TRUE(plug->presetModified()) << "still modified";
    }
    EXPECT_EQ(boxes().size(), boxesBefore + std::size(cases));
}

TEST_F(PresetActions, AFolderThatCannotBeWrittenFailsAndPutsTheOldPresetBack) {
    // A plain file where the folder should be: no write can succeed, root or not.
    fs::create_directories(folder.parent_path());
    // A plain file at the folder's path makes every write fail, whatever the process may do.
    writeText(folder, "in the way");
    ASSERT_NE(openEditor(), nullptr);
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        {
            std::lock_guard lock(plug->presetMutex);
            plug->currentPresetName = "Factory one";
            plug->currentPresetFactory = true;
        }
        // The modified mark is forced to each value in turn, so the failed save must restore it
        // either way.
        plug->retakePresetSnapshot(modified);
        tick();
        const std::size_t shown = boxes().size();
        plug->savePreset("Fresh", false);
        ASSERT_EQ(boxes().size(), shown + 1);
        EXPECT_EQ(boxes().back().text,
                  "Could not save the preset: could not write " + (folder / "Fresh.ompreset").string());
        EXPECT_EQ(boxes().back().caption, "Save preset");
        // After the failed save, the factory preset's name and both marks are back.
        EXPECT_EQ(plug->presetName(), "Factory one");
        EXPECT_TRUE(plug->presetIsFactory());
        EXPECT_EQ(plug->presetModified(), modified);
        tick();
        EXPECT_EQ(plug->presetModified(), modified) << "after a tick";
    }
    EXPECT_EQ(readText(folder), "in the way");
}

TEST_F(PresetActions, WhenEveryFileNameIsTakenTheSaveSaysSoAndOverwritesNothing) {
    // The base name and its 999 numbered siblings, each holding another preset.
    fs::create_directories(folder);
    // The base name and -1 to -999 all belong to another preset, so no name is free and none may
    // be overwritten.
    writeText(folder / "Full.ompreset", presetText("Someone else"));
    for (int i = 1; i < 1000; ++i)
        writeText(folder / ("Full-" + std::to_string(i) + ".ompreset"), presetText("Someone else"));
    const std::string before = readText(folder / "Full-999.ompreset");
    ASSERT_NE(openEditor(), nullptr);
    plug->savePreset("Full", false);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Could not save the preset: no free file name for Full");
    EXPECT_EQ(plug->presetName(), "");
    EXPECT_EQ(readText(folder / "Full-999.ompreset"), before);
    EXPECT_EQ(readText(folder / "Full.ompreset"), presetText("Someone else"));
}

TEST_F(PresetActions, WithoutAUserFolderASaveSaysSo) {
    // XDG_DATA_HOME may be unset; it is then restored as an empty string rather than unset.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    const std::string home = std::getenv("HOME");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "also/relative", 1);
    // With both folders relative the plug-in has no preset folder, and the save must say so rather
    // than write somewhere relative.
    ASSERT_NE(openEditor(), nullptr);
    plug->savePreset("Nowhere", false);
    ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Could not save the preset: there is no preset folder");
    EXPECT_EQ(plug->presetName(), "");
    // Nothing was created relative to the working directory.
    EXPECT_FALSE(fs::exists("relative"));
}

// Throws from the state function, as an allocation failure would.
class ThrowingPlug : public Ombrithal {
  public:
    ThrowingPlug() : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}) {}
    // standard picks a std::runtime_error or a thrown int.
    bool SerializeState(iplug::IByteChunk&) const override {
        if (standard) throw std::runtime_error("x");
        throw 42;
    }
    bool standard = true;
};

TEST_F(PresetActions, AStandardExceptionIsToldAfterThePrefixAndAnyOtherPassesOn) {
    ThrowingPlug throwing;
    auto* box = dynamic_cast<IGraphicsHeadless*>(iplug::igraphics::OpenEditor(throwing));
    ASSERT_NE(box, nullptr);
    throwing.currentPresetName = "Before";
    throwing.savePreset("After", false);
    ASSERT_EQ(box->GetMessageBoxes().size(), 1u);
    // A standard exception's message follows the prefix; the name stays "Before".
    EXPECT_EQ(box->GetMessageBoxes()[0].text, "Could not save the preset: x");
    EXPECT_EQ(throwing.presetName(), "Before");
    throwing.standard = false;
    // A non-standard exception leaves savePreset, with no box and the name unchanged.
    EXPECT_THROW(throwing.savePreset("After", false), int);
    EXPECT_EQ(throwing.presetName(), "Before");
    EXPECT_EQ(box->GetMessageBoxes().size(), 1u);
    iplug::igraphics::CloseEditor(throwing);
}

TEST_F(PresetActions, AFactoryPresetKeepsTheAccentAndSizeAndIsMarkedFactory) {
    // These two presets are found by the factory loads below while shipped lives; "Broken" holds
    // only the four tag bytes.
    ombrithal::offline::FactoryPresetsForTesting shipped(
        {SavedPreset{"Big hall", stateOf(kEdited, 3, 2.f), {}},
         SavedPreset{"Broken", {'1', 'S', 'M', 'O'}, {}}});
    ASSERT_NE(openEditor(), nullptr);
    plug->setAccentIndex(1);
    plug->rebuildEditor.store(false);

    // An unknown factory name does nothing and shows nothing.
    plug->loadFactoryPreset("No such preset");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(plug->presetName(), "");

    plug->loadFactoryPreset("Big hall");
    EXPECT_TRUE(boxes().empty());
    expectValues(values(), kEdited);
    EXPECT_EQ(plug->presetName(), "Big hall");
    EXPECT_TRUE(plug->presetIsFactory());
    // A factory load keeps the current accent 1 and size 1, ignoring the stored 3 and 2, and asks
    // for no editor rebuild.
    EXPECT_EQ(plug->accentIndex.load(), 1);
    EXPECT_FALSE(plug->rebuildEditor.load());
    EXPECT_NEAR(ui->GetDrawScale(), 1.f, 1e-6);

    plug->loadFactoryPreset("Broken");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Could not load the preset: its state is damaged.");
    // The failed factory load keeps "Big hall" as the current preset.
    EXPECT_EQ(plug->presetName(), "Big hall");
}

TEST_F(PresetActions, WithTheEditorClosedFailuresAreSilentAndChangeNothing) {
    // The tag plus one byte is a damaged chunk; with the editor closed, neither this load nor the
    // removal below shows anything.
    const fs::path file = writePresetFile("Bad.ompreset", presetText("Bad", {'1', 'S', 'M', 'O', 1}));
    const std::vector<double> before = values();
    plug->loadPreset(SavedPreset{"Bad", {}, file});
    plug->removePreset(SavedPreset{"Missing", {}, folder / "Missing.ompreset"});
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(plug->presetName(), "");
}

// A host restoring state on its own thread while the main thread applies a preset: the width they share is
// published atomically.
TEST_F(PresetActions, AHostRestoreMayRunWhileAPresetIsApplied) {
    // plugWidth 542 at scale 1.5 gives 813.
    const std::vector<unsigned char> bytes = stateOf(kEdited, 2, 1.5f);
    const iplug::IByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
    const SavedPreset preset{"Racing", bytes, {}};
    std::atomic<bool> stop{false};
    // The host thread restores until stopped while the main thread applies the same preset; both
    // write 813, so the final width is 813 whichever runs last.
    std::thread hostThread([&] {
        while (!stop.load()) plug->UnserializeState(chunk, 0);
    });
    for (int i = 0; i < 50; ++i) plug->applyPreset(preset, false);
    stop.store(true);
    hostThread.join();
    EXPECT_EQ(plug->pendingEditorWidth.load(), 813);
}

// A host saving the state on its own thread while the main thread loads presets: every saved state pairs a
// preset's name with that preset's own modified mark, never with the mark of the preset before it.
TEST_F(PresetActions, AStateSavedDuringALoadPairsTheNameWithItsOwnModifiedMark) {
    // A chunk with the default sound and the given name and modified mark.
    auto chunkOf = [](const std::string& name, bool modified) {
        ombrithal::plugin::StateChunk state;
        state.name = name;
        state.modified = modified;
        state.values = defaults();
        iplug::IByteChunk chunk;
        ombrithal::plugin::writeStateChunk(chunk, state);
        return std::vector<unsigned char>(chunk.GetData(), chunk.GetData() + chunk.Size());
    };
    // A loaded preset shows unmodified; the restored state says it was edited.
    const SavedPreset clean{"Clean", chunkOf("Clean", false), {}};
    const std::vector<unsigned char> edited = chunkOf("Edited", true);
    const iplug::IByteChunk editedChunk(edited.data(), static_cast<int>(edited.size()));

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, mispaired{0};
    std::thread hostThread([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            iplug::IByteChunk chunk;
            plug->SerializeState(chunk);
            const auto saved = ombrithal::plugin::readStateChunk(chunk, 0).state;
            // A save is mispaired unless modified is true exactly when the name is "Edited".
            if (saved.modified != (saved.name == "Edited")) mispaired.fetch_add(1, std::memory_order_relaxed);
            saves.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Each round loads the clean preset, then restores the edited state, so the two names and
    // marks keep swapping under the host's saves.
    for (int i = 0; i < 20000; ++i) {
        plug->applyPreset(clean, false);
        plug->UnserializeState(editedChunk, 0);
    }
    stop.store(true);
    hostThread.join();
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(mispaired.load(), 0) << "of " << saves.load() << " saves";
}

// ---- a host on its own thread against the main thread's preset loads

// The host's side of the class-info state: what it stores in a project, and putting a project back.
std::vector<std::uint8_t> hostSaves(Ombrithal& plug) {
    // 4096 bytes is offered; size comes back as the bytes used, and any error gives an empty
    // project.
    std::vector<std::uint8_t> info(4096);
    auto size = static_cast<std::uint32_t>(info.size());
    if (iplug::IPlugAU::DoGetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                      info.data(), &size) != noErr)
        return {};
    info.resize(size);
    return info;
}

OSStatus hostRestores(Ombrithal& plug, const std::vector<std::uint8_t>& info) {
    return iplug::IPlugAU::DoSetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                         info.data(), static_cast<std::uint32_t>(info.size()));
}

// A state chunk with this sound, accent, stored editor size (0 by 0 for none), name and modified mark.
ombrithal::plugin::StateChunk stateWith(const std::vector<double>& values, std::uint32_t accent,
                                        std::int32_t width, std::int32_t height, const std::string& name,
                                        bool modified = false) {
    ombrithal::plugin::StateChunk state;
    state.accent = accent;
    state.width = width;
    state.height = height;
    state.name = name;
    state.modified = modified;
    state.values = values;
    return state;
}

std::vector<unsigned char> chunkBytes(const ombrithal::plugin::StateChunk& state) {
    iplug::IByteChunk chunk;
    ombrithal::plugin::writeStateChunk(chunk, state);
    return {chunk.GetData(), chunk.GetData() + chunk.Size()};
}

// A project as a host stores it, holding this state.
std::vector<std::uint8_t> projectHolding(const ombrithal::plugin::StateChunk& state) {
    Ombrithal other(iplug::InstanceInfo{"Ombrithal_View"});
    const std::vector<std::uint8_t> saved = hostSaves(other);
    auto info = audiounit::ClassInfo::decode(saved.data(), saved.size());
    EXPECT_TRUE(info.has_value());
    if (!info) return {};
    const std::vector<unsigned char> bytes = chunkBytes(state);
    info->setData("data", bytes.data(), bytes.size());
    return info->encode();
}

std::vector<double> sound(const double* values) { return {values, values + kNumParams}; }

// False on a wrong count; otherwise each value must match within the same relative tolerance as
// expectValues.
bool sameSound(const std::vector<double>& got, const double* want) {
    if (got.size() != static_cast<std::size_t>(kNumParams)) return false;
    for (int i = 0; i < kNumParams; ++i)
        if (std::fabs(got[static_cast<std::size_t>(i)] - want[i]) > 1e-9 * std::max(1.0, std::fabs(want[i])))
            return false;
    return true;
}

// Four sounds that differ from each other in every parameter that can hold more than two values.
constexpr const double (&kAsh)[20] = kEdited;
// kBirch, kHall and kProject, with kAsh as kEdited.
constexpr double kBirch[20] = {0, 1, 2, 60, 3, 80, 1, 8, 300, 4, 1500, -2, 0.7, 12000, 3, -50, 3, 250, 4, 6};
constexpr double kHall[20] = {0,    3, 1, 80,   7.5, 150, 0,  2,    60, -8,
                              4000, 6, 4, 3000, -9,  75,  15, 1200, 12, -8};
constexpr double kProject[20] = {0,   0,  3,   15,    0.3, 5,   1, 10, 500, 9,
                                 700, -7, 1.3, 16000, 8,   -20, 1, 90, 1,   12};

// A factory preset as shipped: its chunk names no preset and does not call itself a factory one.
ombrithal::offline::FactoryPresetsForTesting shipBigHall() {
    return ombrithal::offline::FactoryPresetsForTesting(
        {SavedPreset{"Big hall", chunkBytes(stateWith(sound(kHall), 3, 1084, 1212, "")), {}}});
}

// What the current preset and the sound are at one moment.
struct Moment {
    const char* name;
    const double* values;
    bool factory;
    bool modified;
};

// Empty when the plug-in's name, marks and sound are exactly one of the moments; else what they are.
std::string notOneOf(const Ombrithal& plug, const std::vector<Moment>& moments) {
    const std::vector<double> values = plug.soundSnapshot();
    const Moment* match = nullptr;
    int matches = 0;
    for (const Moment& m : moments) {
        if (sameSound(values, m.values)) {
            match = &m;
            ++matches;
        }
    }
    const std::string name = plug.presetName();
    const bool factory = plug.presetIsFactory();
    const bool modified = plug.presetModified();
    if (matches == 1 && name == match->name && factory == match->factory && modified == match->modified)
        return {};
    return "\"" + name + "\" factory " + std::to_string(factory) + " modified " + std::to_string(modified) +
           " with the sound of " +
           (matches == 1 ? std::string(match->name) : std::to_string(matches) + " presets");
}

// How long a host thread keeps at it: a number of its own calls, and however many it takes for the main
// thread to finish a number of loads meanwhile, so the two meet however the machine schedules them.
constexpr int kHostCalls = 2000;
// The host loop runs while it has made fewer than kHostCalls calls or the main thread has done
// fewer than kMainLoads loads.
constexpr int kMainLoads = 5000;

// A host restoring projects on its own thread while the user picks factory presets: every restore is the
// host's own, with its accent and editor size, whenever it meets a factory load.
TEST_F(PresetActions, AHostRestoreDuringAFactoryLoadKeepsItsAccentAndEditorSize) {
    const auto shipped = shipBigHall();
    struct Project {
        int accent;
        int width;
        std::vector<std::uint8_t> info;
    };
    const Project projects[] = {
        {1, 678, projectHolding(stateWith(defaults(), 1, 678, 758, "Small"))},
        {4, 813, projectHolding(stateWith(defaults(), 4, 813, 909, "Large"))},
    };
    std::atomic<int> loads{0}, restores{0}, lost{0};
    std::atomic<bool> hostDone{false};
    std::thread hostThread([&] {
        while (loads.load() == 0) std::this_thread::yield();
        for (int i = 0; i < kHostCalls || loads.load() < kMainLoads; ++i) {
            const Project& project = projects[i % 2];
            // Right after each restore, the accent and width must be the project's, even with
            // factory loads running.
            if (hostRestores(*plug, project.info) != noErr || plug->accentIndex.load() != project.accent ||
                plug->pendingEditorWidth.load() != project.width)
                lost.fetch_add(1);
            restores.store(i + 1);
        }
        hostDone.store(true);
    });
    while (!hostDone.load()) {
        plug->loadFactoryPreset("Big hall");
        loads.fetch_add(1);
    }
    hostThread.join();
    EXPECT_EQ(lost.load(), 0) << "of " << restores.load() << " restores lost their accent or editor size";

    // The factory loads themselves leave both alone.
    const Project& last = projects[(restores.load() - 1) % 2];
    plug->loadFactoryPreset("Big hall");
    EXPECT_EQ(plug->accentIndex.load(), last.accent);
    EXPECT_EQ(plug->pendingEditorWidth.load(), last.width);
    EXPECT_TRUE(plug->presetIsFactory());
}

// A host saving (and now and then restoring) on its own thread while the user steps through user and factory
// presets: every project it saved opens as exactly one preset, with that preset's name and marks.
TEST_F(PresetActions, EveryStateSavedDuringPresetLoadsIsOnePresetWithItsOwnNameAndMarks) {
    const auto shipped = shipBigHall();
    writePresetFile("Ash.ompreset", presetText("Ash", chunkBytes(stateWith(sound(kAsh), 2, 0, 0, "Ash"))));
    writePresetFile("Birch.ompreset",
                    presetText("Birch", chunkBytes(stateWith(sound(kBirch), 0, 0, 0, "Birch"))));
    const std::vector<std::uint8_t> project =
        projectHolding(stateWith(sound(kProject), 4, 0, 0, "Host project", true));
    const std::vector<Moment> moments = {
        {"Ash", kAsh, false, false},
        {"Birch", kBirch, false, false},
        {"Big hall", kHall, true, false},
        {"Host project", kProject, false, true},
    };
    // The saved project as the host opens it again, in a plug-in of its own: one of the moments, whole.
    Ombrithal reopened(iplug::InstanceInfo{"Ombrithal_View"});
    auto whatOpens = [&](const std::vector<std::uint8_t>& info) -> std::string {
        if (hostRestores(reopened, info) != noErr) return "a project that does not open";
        return notOneOf(reopened, moments);
    };

    const SavedPreset ash = listed("Ash");
    const SavedPreset birch = listed("Birch");
    std::atomic<int> loads{0}, saves{0}, mixed{0};
    std::atomic<bool> hostDone{false};
    std::string firstMixed;  // the host thread's until it is joined
    std::thread hostThread([&] {
        while (loads.load() == 0) std::this_thread::yield();
        for (int i = 0; i < kHostCalls || loads.load() < kMainLoads; ++i) {
            // Every eighth call restores the host project, so the saves also meet the edited
            // project moment.
            if (i % 8 == 7) {
                EXPECT_EQ(hostRestores(*plug, project), noErr);
            }
            const std::string opened = whatOpens(hostSaves(*plug));
            // fetch_add returns the count before, so only the first mismatch's description is
            // kept.
            if (!opened.empty() && mixed.fetch_add(1) == 0) firstMixed = opened;
            saves.store(i + 1);
        }
        hostDone.store(true);
    });
    // The main thread cycles Ash, Big hall and Birch until the host is done.
    for (int i = 0; !hostDone.load(); ++i) {
        if (i % 3 == 0) plug->loadPreset(ash);
        if (i % 3 == 1) plug->loadFactoryPreset("Big hall");
        if (i % 3 == 2) plug->loadPreset(birch);
        loads.fetch_add(1);
    }
    hostThread.join();
    EXPECT_EQ(mixed.load(), 0) << "of " << saves.load() << " saved projects; the first opens as "
                               << firstMixed;
}

// A plug-in whose host restores a project on its own thread at the moment a save takes the state: the
// restore finishes there, or, when the save holds the state lock, waits for it while the save goes on.
class RestoredDuringASave : public Ombrithal {
  public:
    // On its first state save it starts a host thread that restores the given project, and waits
    // until that thread has either finished or found the state lock held.
    explicit RestoredDuringASave(std::vector<std::uint8_t> project)
        : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}), project(std::move(project)) {}
    ~RestoredDuringASave() override { joinHost(); }
    bool SerializeState(iplug::IByteChunk& chunk) const override {
        // host is joinable only after the first save starts it, so only one restore is started.
        if (!host.joinable()) restoreOnTheHostsThread();
        return Ombrithal::SerializeState(chunk);
    }
    void joinHost() {
        if (host.joinable()) host.join();
    }
    mutable OSStatus restored = -1;  // the host thread's until it is joined

  private:
    enum class Stage { kStarting, kWaitingForTheSave, kRestored };
    static constexpr auto kLongestWait = std::chrono::seconds(60);  // a restore takes milliseconds

    void restoreOnTheHostsThread() const {
        host = std::thread([this] {
            // try_lock probes stateMutex: failing means the save holds it, so the thread reports
            // that it is waiting before restoring; succeeding is undone at once.
            const bool saveHoldsTheLock = !stateMutex.try_lock();
            if (!saveHoldsTheLock) stateMutex.unlock();
            if (saveHoldsTheLock) reach(Stage::kWaitingForTheSave);
            restored = hostRestores(*self, project);
            reach(Stage::kRestored);
        });
        std::unique_lock lock(mutex);
        // The wait ends as soon as stage leaves kStarting; after 60 s it records a failure instead
        // of hanging.
        if (!reached.wait_for(lock, kLongestWait, [&] { return stage != Stage::kStarting; }))
            ADD_FAILURE() << "the host's restore neither finished nor waited for the save";
    }
    void reach(Stage next) const {
        std::lock_guard lock(mutex);
        stage = next;
        reached.notify_all();
    }

    // A non-const pointer, so the const SerializeState can hand the plug-in to hostRestores.
    Ombrithal* const self = this;
    const std::vector<std::uint8_t> project;
    mutable std::thread host;
    mutable std::mutex mutex;
    mutable std::condition_variable reached;
    mutable Stage stage = Stage::kStarting;
};

// A save whose file cannot be written, while the host restores its project: the restore came after the save
// took its state, so the project stays whole, never the old preset's name and mark over the project's sound.
TEST_F(PresetActions, AFailedSaveLeavesAHostsRestoreThatCameMeanwhileWhole) {
    // A plain file where the folder should be: no write can succeed, root or not.
    fs::create_directories(folder.parent_path());
    writeText(folder, "in the way");
    const Moment project{"Host project", kProject, false, true};
    const Moment presets[] = {{"Ash", kAsh, false, false}, {"Big hall", kHall, true, true}};
    for (const Moment& before : presets) {
        SCOPED_TRACE(before.name);
        RestoredDuringASave restoring(
            projectHolding(stateWith(sound(kProject), 4, 0, 0, project.name, true)));
        ombrithal::plugin::StateChunk start =
            stateWith(sound(before.values), 2, 0, 0, before.name, before.modified);
        start.factory = before.factory;
        // Starts from the preset's sound, name and both marks, restored as the host would.
        ASSERT_EQ(hostRestores(restoring, projectHolding(start)), noErr);
        ASSERT_EQ(notOneOf(restoring, {before}), "");

        // The save fails because the folder is a file, and the restore runs during it, so
        // afterwards the whole project must stand, even after a tick.
        restoring.savePreset("Fresh", false);
        restoring.joinHost();
        EXPECT_EQ(restoring.restored, noErr);
        EXPECT_EQ(notOneOf(restoring, {project}), "");
        restoring.takePresetSnapshotStep();
        EXPECT_EQ(notOneOf(restoring, {project}), "") << "after a tick";
    }
    EXPECT_EQ(readText(folder), "in the way");
}

// A host that takes the state from inside the plug-in's call telling it of a loaded value gets the loaded
// preset whole, and the load goes on.
TEST_F(PresetActions, AHostSavingAsItHearsOfALoadedValueGetsTheLoadedPreset) {
    const auto shipped = shipBigHall();
    // Every value-change event triggers a full host save from inside the plug-in's own
    // notification.
    struct SavingHost {
        Ombrithal* plug;
        std::vector<std::vector<std::uint8_t>> saved;
        static void proc(void* self, const AudioUnitEvent* e) {
            auto* host = static_cast<SavingHost*>(self);
            if (e->eventType == kAudioUnitEvent_ParameterValueChange)
                host->saved.push_back(hostSaves(*host->plug));
        }
    } savingHost{plug.get(), {}};
    AUParameterEventListener listener{&SavingHost::proc, &savingHost};
    ASSERT_EQ(iplug::IPlugAU::DoSetProperty(plug.get(), kAudioUnitProperty_ParameterEventListener,
                                            kAudioUnitScope_Global, 0, &listener, sizeof listener),
              noErr);
    plug->loadFactoryPreset("Big hall");
    EXPECT_EQ(plug->presetName(), "Big hall");
    // One value-change event per parameter, so kNumParams saves.
    ASSERT_EQ(savingHost.saved.size(), static_cast<std::size_t>(kNumParams));
    for (const std::vector<std::uint8_t>& info : savingHost.saved) {
        const auto decoded = audiounit::ClassInfo::decode(info.data(), info.size());
        ASSERT_TRUE(decoded && decoded->data("data"));
        const std::vector<std::uint8_t>& bytes = *decoded->data("data");
        const auto state = ombrithal::plugin::readStateChunk(
                               iplug::IByteChunk(bytes.data(), static_cast<int>(bytes.size())), 0)
                               .state;
        EXPECT_EQ(state.name, "Big hall");
        // The shipped chunk names no preset, yet each save carries "Big hall" as a factory preset
        // that is not modified.
        EXPECT_TRUE(state.factory);
        EXPECT_FALSE(state.modified);
        EXPECT_TRUE(sameSound(state.values, kHall));
    }
}

// The preset bar the editor's layout attached.
corvandell::controls::PresetBarControl* presetBarOf(iplug::igraphics::IGraphics& ui) {
    // Returns the first PresetBarControl among the editor's controls, or null.
    for (int i = 0; i < ui.NControls(); ++i)
        if (auto* bar = dynamic_cast<corvandell::controls::PresetBarControl*>(ui.GetControl(i))) return bar;
    return nullptr;
}

float hostValue(Ombrithal& plug, int idx) {
    // The host sees the value as a float, read through the host's parameter path.
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(iplug::IPlugAU::DoGetParameter(&plug, static_cast<AudioUnitParameterID>(idx),
                                             kAudioUnitScope_Global, 0, &value),
              noErr);
    return value;
}

// Unlike the fixture's helper, this sets the value through the host's parameter path.
void setFromHost(Ombrithal& plug, int idx, double value) {
    ASSERT_EQ(
        iplug::IPlugAU::DoSetParameter(&plug, static_cast<AudioUnitParameterID>(idx), kAudioUnitScope_Global,
                                       0, static_cast<AudioUnitParameterValue>(value), 0),
        noErr);
}

TEST_F(PresetActions, SavedFromSaveAsTheValuesComeBackToTheHostAfterSteppingAwayAndBack) {
    // Another preset to step to, with the defaults.
    writePresetFile("Another.ompreset", presetText("Another", stateOf(defaults().data(), 5, 1.f)));
    ASSERT_NE(openEditor(), nullptr);
    auto* bar = presetBarOf(*ui);
    ASSERT_NE(bar, nullptr);
    // Regions are 1-based and the layout 0-based; each click presses and releases at the region's
    // centre.
    auto click = [&](int region) {
        const auto rect = bar->layout()[static_cast<std::size_t>(region - 1)];
        ui->OnMouseDown(rect.MW(), rect.MH(), iplug::igraphics::IMouseMod(true));
        ui->OnMouseUp(rect.MW(), rect.MH(), iplug::igraphics::IMouseMod(true));
    };

    for (int i = 0; i < kNumParams; ++i) setFromHost(*plug, i, kEdited[i]);
    click(corvandell::controls::PresetBarControl::kSaveAs);
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ui->CommitTextEntry("  My hall ");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(plug->presetName(), "My hall");

    // "Another" sorts first, so the previous arrow from "My hall" goes there and the next comes back.
    click(corvandell::controls::PresetBarControl::kPrevious);
    EXPECT_EQ(plug->presetName(), "Another");
    const std::vector<double> start = defaults();
    // Compared as floats, as the host holds them.
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(hostValue(*plug, i), static_cast<float>(start[i])) << i;
    click(corvandell::controls::PresetBarControl::kNext);
    EXPECT_EQ(plug->presetName(), "My hall");
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(hostValue(*plug, i), static_cast<float>(kEdited[i])) << i;
    EXPECT_TRUE(boxes().empty());
}

}  // namespace
