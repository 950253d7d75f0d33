/*
 * Tests how an editor opens and closes around a delegate. OpenEditor calls the plug-in's
 * make-graphics hook, then its layout hook on an empty editor, then OnUIOpen; CloseEditor ends a
 * drag's gesture and drops open entries, menus and message boxes without calling back before
 * OnUIClose runs. The Plugin struct records those calls in HostLog's events and keeps pointers to
 * the controls its layout attached, which are valid only while the editor is open. Other tests
 * check that delegate values reach bound controls, that a reopened editor keeps the last scale,
 * and that resizing holds the scale, asks the delegate first and remembers the size in device
 * pixels.
 */
#include "platform/iplug/igraphics/editor_session.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "graphics_fixtures.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"
#include "platform/iplug/iparam.hpp"

namespace {

using namespace igraphics_test;
using Log = std::vector<std::string>;

// The plug-in side of an editor: hooks that log what the framework does with them.
struct Plugin : HostLog {
    // Counts layout calls; an editor reopened after a close lays out again, so this reaches 2.
    int layouts = 0;
    // Number of controls the editor held when layout ran, -1 before any layout; tests expect 0 on
    // every open, so a close leaves no controls behind.
    int controlsAtLayout = -1;
    // Set by each layout and left dangling after a close; tests copy probe->log first when they
    // need it past CloseEditor.
    ProbeControl* probe = nullptr;
    IVKnobControl* knob = nullptr;

    Plugin() {
        mMakeGraphicsFunc = [this] {
            events.push_back("make");
            // Asks for a 542 by 606 editor at 60 frames a second and scale 1; on a reopen the
            // scale kept from the last session wins, as ReopensAtTheLastScale expects.
            return MakeGraphics(*this, 542, 606, 60, 1.f);
        };
        mLayoutFunc = [this](IGraphics* ui) {
            events.push_back("layout");
            ++layouts;
            // Read before anything is attached, so it shows what the editor held when it was
            // handed to layout.
            controlsAtLayout = ui->NControls();
            ui->AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
            // Bound to parameter 3 (Amount, default 0.5), so OnUIOpen's push leaves it at 0.5.
            probe = static_cast<ProbeControl*>(ui->AttachControl(new ProbeControl(IRECT(0, 0, 50, 50), 3)));
            // Bound to parameter 0 (Gain); the drag test presses its centre, 125,125.
            knob = static_cast<IVKnobControl*>(
                ui->AttachControl(new IVKnobControl(IRECT(100, 100, 150, 150), 0)));
        };
    }

    // Pushes every parameter's normalised value to its bound controls after the base logs "ui
    // open"; without it the probe would not read 0.5 after opening.
    void OnUIOpen() override {
        HostLog::OnUIOpen();
        for (int i = 0; i < NParams(); ++i)
            SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
    }

    // Valid only while the editor is open; GetUI() is null after CloseEditor.
    IGraphicsHeadless* Headless() { return static_cast<IGraphicsHeadless*>(GetUI()); }
};

TEST(EditorSession, OpensInOrderWithOneLayoutOnAnEmptyEditor) {
    Plugin plugin;
    IGraphics* ui = OpenEditor(plugin);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(plugin.GetUI(), ui);
    EXPECT_TRUE(plugin.EditorIsOpen());
    // The order matters: layout needs the graphics that make returned, and OnUIOpen's values need
    // the controls that layout attached.
    EXPECT_EQ(plugin.events, (Log{"make", "layout", "ui open"}));
    EXPECT_EQ(plugin.layouts, 1);
    EXPECT_EQ(plugin.controlsAtLayout, 0);
    EXPECT_DOUBLE_EQ(plugin.probe->GetValue(), 0.5) << "OnUIOpen's values reach bound controls";
    EXPECT_EQ(OpenEditor(plugin), ui) << "opening an open editor changes nothing";
    EXPECT_EQ(plugin.layouts, 1);
    // Closing runs OnUIClose last and clears the delegate's UI pointer.
    CloseEditor(plugin);
    EXPECT_EQ(plugin.GetUI(), nullptr);
    EXPECT_FALSE(plugin.EditorIsOpen());
    EXPECT_EQ(plugin.events.back(), "ui close");
}

TEST(EditorSession, NothingOpensWithoutAMakeGraphicsHook) {
    Plugin plugin;
    // Both a missing hook and a hook that returns null leave the editor closed and run neither
    // layout nor OnUIOpen, so events stays empty.
    plugin.mMakeGraphicsFunc = nullptr;
    EXPECT_EQ(OpenEditor(plugin), nullptr);
    plugin.mMakeGraphicsFunc = [] { return static_cast<IGraphics*>(nullptr); };
    EXPECT_EQ(OpenEditor(plugin), nullptr);
    EXPECT_TRUE(plugin.events.empty());
    CloseEditor(plugin);  // closing a closed editor is harmless
}

TEST(EditorSession, ReopensAtTheLastScale) {
    Plugin plugin;
    // Same logical size at scale 1.5; only the scale changes.
    OpenEditor(plugin)->Resize(542, 606, 1.5f, true);
    CloseEditor(plugin);
    // The remembered geometry keeps the logical width, 542, not 542 × 1.5.
    EXPECT_EQ(plugin.GetLastEditor().width, 542);
    EXPECT_FLOAT_EQ(plugin.GetLastEditor().scale, 1.5f);
    IGraphics* again = OpenEditor(plugin);
    EXPECT_FLOAT_EQ(again->GetDrawScale(), 1.5f);
    EXPECT_EQ(plugin.layouts, 2);
    // The reopened editor is a fresh one, so layout again sees zero controls.
    EXPECT_EQ(plugin.controlsAtLayout, 0);
    CloseEditor(plugin);
}

TEST(EditorSession, ClosingWithAnEntryOrMenuOpenCallsNothingBack) {
    Plugin plugin;
    OpenEditor(plugin);
    // Copies the shared log before closing because the close destroys the probe; the copy keeps
    // the vector alive for the check.
    auto log = plugin.probe->log;
    // The entry is still open at close; an empty log shows that no completion reached the probe,
    // not even a cancel with null.
    plugin.Headless()->CreateTextEntry(*plugin.probe, IText(12), IRECT(0, 0, 40, 18), "12", 0);
    CloseEditor(plugin);
    EXPECT_TRUE(log->empty());

    OpenEditor(plugin);
    log = plugin.probe->log;
    IPopupMenu menu;
    menu.AddItem("one");
    // Same for an open popup menu: neither a selection nor a dismissal is called back.
    plugin.Headless()->CreatePopupMenu(*plugin.probe, menu, IRECT(), 0);
    CloseEditor(plugin);
    EXPECT_TRUE(log->empty());
}

TEST(EditorSession, ClosingMidDragEndsTheGesture) {
    Plugin plugin;
    IGraphics* ui = OpenEditor(plugin);
    // Drops the make, layout and ui open entries so only the gesture's events are compared.
    plugin.events.clear();
    // Presses the knob bound to parameter 0 and drags it up 10 points, which opens a gesture and
    // sends one value.
    ui->OnMouseDown(125, 125, IMouseMod(true));
    ui->OnMouseDrag(125, 115, 0, -10, IMouseMod(true));
    // The close sends the pending end before OnUIClose.
    CloseEditor(plugin);
    EXPECT_EQ(plugin.events, (Log{"begin 0", "value 0", "end 0", "ui close"}));
}

// Asks a question from the handler of one event, as a preset bar's button does, and logs the answer where the
// test reads it after the control is gone.
class Asker : public IControl {
  public:
    // Names the handler that asks; the handlers for the other events return without asking.
    enum Event { kPress, kDoubleClick, kRelease, kEntryEnd };
    Asker(const IRECT& bounds, Event event, std::shared_ptr<Log> log)
        : IControl(bounds), event(event), log(std::move(log)) {}
    void Draw(IGraphics&) override {}
    void OnMouseDown(float, float, const IMouseMod&) override { askOn(kPress); }
    void OnMouseDblClick(float, float, const IMouseMod&) override { askOn(kDoubleClick); }
    void OnMouseUp(float, float, const IMouseMod&) override { askOn(kRelease); }
    void OnTextEntryCompletion(const char*, int) override { askOn(kEntryEnd); }

  private:
    void askOn(Event e) {
        if (e != event) return;
        // Copies the shared log into a local because showing the box may close the editor and
        // destroy this control; after the call only the copy is used.
        const std::shared_ptr<Log> kept = log;
        // The completion handler would log "handler"; the test expects it never to run once the
        // box is dropped.
        const EMsgBoxResult answer = GetUI()->ShowMessageBox(
            "Replace it?", "Save preset", kMB_YESNO, [kept](EMsgBoxResult) { kept->push_back("handler"); });
        kept->push_back(answer == kNoResult ? "no answer" : "answer");
        // Reaches this control only when an answer came back; kNoResult means the editor, and this
        // control with it, may be gone.
        if (answer != kNoResult) SetDirty(false);
    }
    Event event;
    std::shared_ptr<Log> log;
};

// The host closes the editor while a box asked from an event's handler shows, which it may do from its own
// timers: the answer is dropped, no completion handler runs, and nothing touches the editor or its controls
// once the handler returns.
TEST(EditorSession, ClosingWhileAMessageBoxShowsDropsTheAnswerAndTouchesNothingThatWent) {
    struct Case {
        const char* what;
        Asker::Event event;
        std::function<void(IGraphics&, Asker&)> act;
    };
    const IMouseMod left(true);
    const Case cases[] = {
        {"a press", Asker::kPress, [&](IGraphics& ui, Asker&) { ui.OnMouseDown(300, 300, left); }},
        {"a double-click", Asker::kDoubleClick,
         [&](IGraphics& ui, Asker&) { ui.OnMouseDblClick(300, 300, left); }},
        {"a release", Asker::kRelease,
         [&](IGraphics& ui, Asker&) {
             // A release needs a press first; the press captures the asker so the release reaches
             // it.
             ui.OnMouseDown(300, 300, left);
             ui.OnMouseUp(300, 300, left);
         }},
        {"an entry ended by a press elsewhere", Asker::kEntryEnd,
         [&](IGraphics& ui, Asker& asker) {
             // Opens an entry over the asker; the press at 500,500 lies outside it and ends it as
             // Return does, so OnTextEntryCompletion asks.
             ui.CreateTextEntry(asker, IText(12), IRECT(250, 250, 350, 270), "Hall", 0);
             ui.OnMouseDown(500, 500, left);
         }},
    };
    // Each case builds its own plug-in and editor, since the previous editor was closed from
    // inside its handler.
    for (const Case& c : cases) {
        Plugin plugin;
        auto* ui = static_cast<IGraphicsHeadless*>(OpenEditor(plugin));
        auto log = std::make_shared<Log>();
        auto* asker =
            static_cast<Asker*>(ui->AttachControl(new Asker(IRECT(250, 250, 350, 350), c.event, log)));
        // Closes the editor while the box is shown and then answers kYES; the answer has to be
        // dropped because the box's editor is gone.
        ui->mMessageBoxHandler = [&](const IGraphicsHeadless::MessageBoxShown&) {
            log->push_back("shown");
            CloseEditor(plugin);
            return kYES;
        };
        // Runs the event that makes the asker show its box.
        c.act(*ui, *asker);
        // "shown" then "no answer", with no "handler": ShowMessageBox returned kNoResult and the
        // completion callback never ran.
        EXPECT_EQ(*log, (Log{"shown", "no answer"})) << c.what;
        EXPECT_EQ(plugin.GetUI(), nullptr) << c.what;
        EXPECT_EQ(plugin.events.back(), "ui close") << c.what;
    }
}

TEST(EditorSession, DelegateValuesReachControlsOnlyWhileOpen) {
    Plugin plugin;
    plugin.SendParameterValueFromDelegate(3, 0.9, true);  // closed: nothing to do, nothing breaks
    OpenEditor(plugin);
    plugin.SendParameterValueFromDelegate(3, 0.25, true);
    EXPECT_DOUBLE_EQ(plugin.probe->GetValue(), 0.25);
    plugin.SendParameterValueFromDelegate(0, 6.0, false);  // a real value is normalised first
    // 6 dB on Gain's -12..12 range is (6 + 12) / 24 = 0.75.
    EXPECT_DOUBLE_EQ(plugin.knob->GetValue(), 0.75);
    CloseEditor(plugin);
}

// A value from the editor, from the host or typed reaches every other control bound to its parameter at once,
// as the value the parameter took; nothing is sent back, and the sender keeps what it holds (a drag on a
// stepped parameter moves on between the steps).
TEST(EditorSession, EveryControlBoundToTheParameterFollowsWhereverTheValueComesFrom) {
    constexpr int kShape = 2;  // Round, Square, Saw
    Plugin plugin;
    auto* ui = static_cast<IGraphicsHeadless*>(OpenEditor(plugin));
    // The sender, twin and caption all bind parameter 2; the sender is the control each case acts
    // on.
    IControl* sender = ui->AttachControl(new IVKnobControl(IRECT(300, 100, 350, 150), kShape));
    IControl* twin = ui->AttachControl(new IVKnobControl(IRECT(200, 100, 250, 150), kShape));
    auto* caption = static_cast<ICaptionControl*>(
        ui->AttachControl(new ICaptionControl(IRECT(100, 160, 200, 180), kShape, IText(12))));
    struct Case {
        const char* what;
        std::function<void()> send;
        bool fromHost;
        double senderKeeps;
        const char* shown;
        Log events;
    };
    // Parameter 2 has three steps, so its normalised values are 0, 0.5 and 1. A 60-point drag
    // leaves the sender at 0.3, taken as the nearest step, 0.5 (Square); user input 0.8 becomes 1
    // (Saw); typing "1" picks index 1, 0.5; the host setting index 2 gives 1.
    const Case cases[] = {
        {"a drag of 60 points",
         [&] {
             ui->OnMouseDown(325, 125, IMouseMod(true));
             ui->OnMouseDrag(325, 65, 0, -60, IMouseMod(true));
             ui->OnMouseUp(325, 65, IMouseMod(true));
         },
         false,
         0.3,
         "Square",
         {"begin 2", "value 2", "end 2"}},
        {"user input", [&] { sender->SetValueFromUserInput(0.8); }, false, 0.8, "Saw", {"value 2"}},
        {"a typed value",
         [&] {
             ui->CreateTextEntry(*sender, IText(12), IRECT(300, 80, 350, 98), "", 0);
             ui->CommitTextEntry("1");
         },
         false,
         0.5,
         "Square",
         {"begin 2", "value 2", "end 2"}},
        {"the host",
         [&] {
             // The host sets the parameter itself and then pushes its normalised value, 1.0 for
             // index 2 of 0..2; nothing goes through the begin, value or end hooks.
             plugin.GetParam(kShape)->Set(2);
             plugin.SendParameterValueFromDelegate(kShape, plugin.GetParam(kShape)->GetNormalized(), true);
         },
         true,
         0.0,
         "Saw",
         {}},
    };
    for (const Case& c : cases) {
        // Each case starts with every bound control at step 0 and a rendered frame, so the dirty
        // checks below see only what the case caused.
        plugin.GetParam(kShape)->Set(0);
        plugin.SendParameterValueFromDelegate(kShape, 0.0, true);
        ui->Render();
        plugin.events.clear();
        c.send();
        const double taken = plugin.GetParam(kShape)->GetNormalized();
        // Every case ends on a step other than 0, so an unchanged value fails here.
        EXPECT_NE(taken, 0.0) << c.what;
        for (IControl* bound : {sender, twin, static_cast<IControl*>(caption)}) {
            // A sender in the editor keeps its own unstepped value, checked below; a value from
            // the host reaches every control, the sender included.
            if (bound == sender && !c.fromHost) continue;
            EXPECT_DOUBLE_EQ(bound->GetValue(), taken) << c.what;
            EXPECT_TRUE(bound->IsDirty()) << c.what << ": drawn again in this frame";
        }
        if (!c.fromHost) {
            EXPECT_DOUBLE_EQ(sender->GetValue(), c.senderKeeps) << c.what;
        }
        // The probe on parameter 3 keeps the 0.5 that OnUIOpen gave it.
        EXPECT_DOUBLE_EQ(plugin.probe->GetValue(), 0.5) << c.what << ": bound to another parameter";
        EXPECT_EQ(plugin.events, c.events) << c.what;
        // The caption is read after a tick, when it shows the name for the step the parameter
        // took.
        ui->Tick();
        EXPECT_STREQ(caption->GetStr(), c.shown) << c.what;
    }
    CloseEditor(plugin);
}

// ---- Resize ----

struct ResizeTest : ::testing::Test {
    Plugin plugin;
    // Member order matters: plugin is built before ui opens the editor on it, and the destructor
    // closes the editor while plugin still exists.
    IGraphicsHeadless* ui = static_cast<IGraphicsHeadless*>(OpenEditor(plugin));
    ~ResizeTest() override { CloseEditor(plugin); }
};

TEST_F(ResizeTest, ScaleIsHeldWithinHalfToFour) {
    struct Case {
        float asked;
        float drawn;
    };
    // The drawn scale is held to 0.5..4: 0.1 becomes 0.5 and 9 becomes 4, the ends themselves
    // pass, and the logical size stays 542 by 606.
    for (Case c : {Case{1.5f, 1.5f}, Case{0.1f, 0.5f}, Case{9.f, 4.f}, Case{0.5f, 0.5f}, Case{4.f, 4.f}}) {
        ui->Resize(542, 606, c.asked, true);
        EXPECT_FLOAT_EQ(ui->GetDrawScale(), c.drawn) << c.asked;
        EXPECT_EQ(ui->Width(), 542);
        EXPECT_EQ(ui->Height(), 606);
    }
    float before = ui->GetDrawScale();
    // A NaN scale is ignored, leaving the last case's scale, 4.
    ui->Resize(542, 606, std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), before);
}

TEST_F(ResizeTest, EveryResizeAsksTheDelegateFirst) {
    // Counted from here because opening may already have asked.
    int before = plugin.constrainCalls;
    ui->Resize(542, 606, 1.25f, true);
    // The second call changes nothing and still asks.
    ui->Resize(542, 606, 1.25f, true);
    EXPECT_EQ(plugin.constrainCalls, before + 2);
}

TEST_F(ResizeTest, RememberedSizeFollowsTheWindowInDevicePixels) {
    EXPECT_EQ(plugin.GetEditorWidth(), 0) << "opening alone remembers nothing";
    // Remembered in device pixels: 542 × 1.5 = 813 and 606 × 1.5 = 909.
    ui->Resize(542, 606, 1.5f, true);
    EXPECT_EQ(plugin.GetEditorWidth(), 813);
    EXPECT_EQ(plugin.GetEditorHeight(), 909);
    // The published geometry stays logical: width 542 with scale 1.5.
    auto published = plugin.GetOpenEditorGeometry();
    EXPECT_EQ(published.width, 542);
    EXPECT_FLOAT_EQ(published.scale, 1.5f);
    ui->SetPlatformWindowScale(2.f);
    // 542 × 1.5 × 2 = 1626.
    EXPECT_EQ(plugin.GetEditorWidth(), 1626) << "a change of platform scale changes the window's pixels";
    ui->Resize(542, 606, 1.f, true);
    // 542 × 1 × 2 = 1084 and 606 × 2 = 1212; the platform scale is still 2.
    EXPECT_EQ(plugin.GetEditorWidth(), 1084);
    EXPECT_EQ(plugin.GetEditorHeight(), 1212);
}

TEST_F(ResizeTest, UnchangedResizeRedrawsNothing) {
    // Ticks first so the opening frame is counted before the baseline is taken.
    ui->Tick();
    int frames = ui->FramesDrawn();
    // Scale 1 equals the opening scale, so this resize changes nothing and the next tick draws no
    // frame.
    ui->Resize(542, 606, 1.f, true);
    ui->Tick();
    EXPECT_EQ(ui->FramesDrawn(), frames);
    ui->Resize(542, 606, 2.f, true);
    ui->Tick();
    // Scale 2 draws one frame, 542 × 2 = 1084 pixels wide.
    EXPECT_EQ(ui->FramesDrawn(), frames + 1);
    EXPECT_EQ(ui->ImageWidth(), 1084);
}

// MakeGraphics treats zero, negatives, NaN and infinity as 1 and holds other scales to 0.5..4, so
// 0.375 becomes 0.5 and 7 becomes 4.
TEST(MakeGraphics, InitialScaleIsHeldAndANonNumberCountsAsOne) {
    HostLog host;
    struct Case {
        float asked;
        float drawn;
    };
    for (Case c : {Case{1.5f, 1.5f}, Case{0.375f, 0.5f}, Case{0.f, 1.f}, Case{-2.f, 1.f},
                   Case{std::numeric_limits<float>::quiet_NaN(), 1.f},
                   Case{std::numeric_limits<float>::infinity(), 1.f}, Case{7.f, 4.f}}) {
        std::unique_ptr<IGraphics> ui(MakeGraphics(host, 542, 606, 60, c.asked));
        EXPECT_FLOAT_EQ(ui->GetDrawScale(), c.drawn) << c.asked;
        EXPECT_EQ(ui->FPS(), 60);
    }
}

}  // namespace
