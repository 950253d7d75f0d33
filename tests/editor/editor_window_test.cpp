// The whole editor in a real GTK window on a private Xvfb display, used with xdotool as a user would while
// audio loops through the plug-in: each action is checked where it lands (the parameters, the preset file,
// the window's size).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/controls/model_dropdown_control.hpp"
#include "editor/controls/preset_bar_control.hpp"
#include "editor/controls/ring_knob_control.hpp"
#include "editor/controls/typed_caption_control.hpp"
#include "editor/controls/variant_buttons_control.hpp"
#include "editor_fixture.hpp"
#include "platform/iplug/igraphics/igraphics_gtk.hpp"
#include "platform/iplug/timer.hpp"
#include "window_fixtures.hpp"

// Last: X11 defines words such as None and Bool as macros.
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace iplug::igraphics;
using corvandell::controls::PresetBarControl;
using ombrithal::testing::LoggedPlug;

// The host's main loop: GTK's events and the plug-in's timers (its idle work), until the condition holds.
bool pumpUntil(const std::function<bool()>& done) {
    return igraphics_test::PumpUntil([&] {
        iplug::Timer::RunDue(iplug::Timer::Clock::now());
        return done();
    });
}

template <class T>
T* firstControl(IGraphics& ui) {
    for (int i = 0; i < ui.NControls(); ++i)
        if (auto* c = dynamic_cast<T*>(ui.GetControl(i))) return c;
    return nullptr;
}

using EditorInAWindow = igraphics_test::WindowTest;

TEST_F(EditorInAWindow, AUsersSessionReachesTheParametersThePresetFileAndTheWindowSize) {
    LoggedPlug plug;
    plug.SetChannelConnections(2, 2);
    plug.SetRenderingOffline(false);
    plug.prepare(48000.0, 512);
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        const auto input = ombrithal::testing::testSignal(48000);
        ombrithal::testing::Stereo block(512), out(512);
        for (std::size_t at = 0; playing.load(std::memory_order_relaxed); at = (at + 512) % (48000 - 512)) {
            std::copy_n(input.left.begin() + static_cast<long>(at), 512, block.left.begin());
            std::copy_n(input.right.begin() + static_cast<long>(at), 512, block.right.begin());
            double* ins[2] = {block.left.data(), block.right.data()};
            double* outs[2] = {out.left.data(), out.right.data()};
            plug.ProcessBlock(ins, outs, 512);
            std::this_thread::yield();
        }
    });

    IGraphicsGtk* ui = igraphics_test::OpenEditorWindow(plug);
    ASSERT_NE(ui, nullptr);
    GdkWindow* area = gtk_widget_get_window(ui->GetDrawingArea());
    const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(ui->GetWindow())));
    auto at = [&](float x, float y) {
        return std::vector<std::string>{"mousemove", "--window", xid, std::to_string(int(x)),
                                        std::to_string(int(y))};
    };
    auto click = [&](float x, float y) {
        auto args = at(x, y);
        args.insert(args.end(), {"click", "1"});
        return xdo(args) == 0;
    };
    auto drag = [&](float x, float y, float dx, float dy) {
        auto args = at(x, y);
        args.insert(args.end(), {"mousedown", "1", "sleep", "0.1"});
        for (int step = 1; step <= 4; ++step)
            args.insert(args.end(), {"mousemove", "--window", xid, std::to_string(int(x + dx * step / 4)),
                                     std::to_string(int(y + dy * step / 4)), "sleep", "0.05"});
        args.insert(args.end(), {"mouseup", "1"});
        return xdo(args) == 0;
    };
    auto keys = [&](std::vector<std::string> names) {
        std::vector<std::string> args{"key", "--delay", "60"};
        args.insert(args.end(), names.begin(), names.end());
        return xdo(args) == 0;
    };
    auto type = [&](const std::string& text) {
        return xdo({"type", "--delay", "30", text}) == 0 && keys({"Return"});
    };

    // The model: the dropdown's second item is HALL, which starts at its first variant.
    plug.set(kVariant, 3);
    ASSERT_TRUE(click(129, 303));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_TRUE(keys({"Down", "Down", "Return"}));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kModel) == 1 && plug.value(kVariant) == 1; }));
    // The menu took the press's release; the dropdown lets go of the pointer all the same.
    const auto* dropdown = firstControl<ombrithal::controls::ModelDropdownControl>(*ui);
    ASSERT_EQ(xdo(at(129, 200)), 0);
    EXPECT_TRUE(pumpUntil([&] { return !dropdown->GetMouseIsOver(); })) << "the dropdown stays lit";

    // A variant pill.
    const IRECT second = firstControl<ombrithal::controls::VariantButtonsControl>(*ui)->pill(1);
    ASSERT_TRUE(click(second.MW(), second.MH()));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kVariant) == 2; }));

    // A knob dragged up: Width grows from its centre, and the caption under it shows each new value as it is
    // drawn again (what the frames draw there is watched). Clicked, then a click elsewhere, the caption
    // leaves the value where the drag put it.
    IControl* widthCaption = nullptr;
    ui->ForControlWithParam(kWidth, [&](IControl& c) {
        if (dynamic_cast<corvandell::controls::typed_value::TypedCaptionControl*>(&c)) widthCaption = &c;
    });
    ASSERT_NE(widthCaption, nullptr);
    const IRECT captionRect = widthCaption->GetRECT();
    std::vector<DrawCall> drawn;
    std::string captionShows;
    auto captionDrawn = [&] {
        for (const DrawCall& call : drawn)
            if (call.op == "DrawText" && captionRect.Contains(call.bounds.MW(), call.bounds.MH()))
                captionShows = call.text;
        drawn.clear();
        return captionShows;
    };
    ui->SetDrawRecorder(&drawn);
    ASSERT_TRUE(drag(302, 469, 0, -40));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kWidth) > 10; })) << plug.value(kWidth);
    const double dragged = plug.value(kWidth);
    const std::string draggedText = plug.GetParam(kWidth)->GetDisplayString(dragged);
    EXPECT_TRUE(pumpUntil([&] { return captionDrawn() == draggedText; }))
        << "the caption reads " << captionShows << ", not " << draggedText;
    ui->SetDrawRecorder(nullptr);
    ASSERT_TRUE(click(captionRect.MW(), captionRect.MH()));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsTextEntryOpen(); }));
    ASSERT_TRUE(click(20, 560));  // the window's background
    ASSERT_TRUE(pumpUntil([&] { return !ui->IsTextEntryOpen(); }));
    EXPECT_EQ(plug.value(kWidth), dragged);

    // A value typed into a caption.
    ASSERT_TRUE(click(140, 528));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsTextEntryOpen(); }));
    ASSERT_TRUE(type("120"));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kPreDelay) == 120; })) << plug.value(kPreDelay);

    // Sync and Bypass; under Sync the note controls take the free ones' place.
    ASSERT_TRUE(click(111, 415));
    ASSERT_TRUE(
        pumpUntil([&] { return plug.value(kSync) == 1 && plug.panelControls.decayKnob->IsHidden(); }));
    ASSERT_TRUE(click(461, 62));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kBypass) == 1; }));
    ASSERT_TRUE(click(461, 62));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kBypass) == 0; }));

    // Save as, then load it back from the list after the sound moved on.
    const auto regions = firstControl<PresetBarControl>(*ui)->layout();
    const IRECT saveAs = regions[PresetBarControl::kSaveAs - 1];
    ASSERT_TRUE(click(saveAs.MW(), saveAs.MH()));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsTextEntryOpen(); }));
    ASSERT_TRUE(type("Window take"));
    ASSERT_TRUE(pumpUntil([&] { return plug.presetName() == "Window take"; }));
    const auto saved = plug.savedPresets();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(saved[0].path)) << saved[0].path;
    plug.set(kWidth, -50);
    const IRECT name = regions[PresetBarControl::kName - 1];
    ASSERT_TRUE(click(name.MW(), name.MH()));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_TRUE(keys({"Down", "Return"}));
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kWidth) > 10; })) << "loaded back";
    EXPECT_EQ(plug.value(kPreDelay), 120);

    // The accent from the settings menu: Blue is its fourth item; the editor is rebuilt at an idle tick.
    const IRECT menu = regions[PresetBarControl::kMenu - 1];
    ASSERT_TRUE(click(menu.MW(), menu.MH()));
    ASSERT_TRUE(pumpUntil([&] { return ui->IsPopupMenuOpen(); }));
    ASSERT_TRUE(keys({"Down", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(pumpUntil([&] { return plug.accentIndex.load() == 3 && !plug.rebuildEditor.load(); }));
    ASSERT_TRUE(click(461, 62));  // the rebuilt editor takes clicks
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kBypass) == 1; }));

    // The corner handle grows the window.
    ASSERT_TRUE(drag(535, 599, 100, 100));
    ASSERT_TRUE(pumpUntil([&] { return ui->GetDrawScale() > 1.1f; })) << ui->GetDrawScale();
    ASSERT_TRUE(pumpUntil([&] {
        return gdk_window_get_width(area) == static_cast<int>(std::lround(542 * ui->GetDrawScale()));
    })) << gdk_window_get_width(area);
    EXPECT_EQ(plug.GetEditorWidth(), gdk_window_get_width(area)) << "remembered in pixels";

    plug.close();
    playing.store(false);
    audio.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(plug.GetUI(), nullptr);
}

// A host restoring a project's state from a thread of its own while the editor is open in its window: the
// window shows the restored values, the preset's name and the accent after the next idle ticks, and still
// takes clicks.
TEST_F(EditorInAWindow, AStateRestoredFromAHostThreadShowsInTheOpenWindow) {
    LoggedPlug project;
    project.set(kWidth, -60);
    project.setAccentIndex(2);
    project.currentPresetName = "Restored";
    const std::vector<std::uint8_t> state = project.classInfo();

    LoggedPlug plug;
    IGraphicsGtk* ui = igraphics_test::OpenEditorWindow(plug);
    ASSERT_NE(ui, nullptr);
    OSStatus status = -1;
    std::thread host([&] {
        status = iplug::IPlugAU::DoSetProperty(&plug, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                               state.data(), std::uint32_t(state.size()));
    });
    host.join();
    ASSERT_EQ(status, noErr);

    auto widthKnob = [&]() -> IControl* {
        for (int i = 0; i < ui->NControls(); ++i) {
            IControl* c = ui->GetControl(i);
            if (dynamic_cast<corvandell::controls::RingKnobControl*>(c) && c->GetParamIdx() == kWidth)
                return c;
        }
        return nullptr;
    };
    const double restored = plug.GetParam(kWidth)->GetNormalized();
    ASSERT_TRUE(pumpUntil([&] {
        return plug.accentIndex.load() == 2 && !plug.rebuildEditor.load() && widthKnob() &&
               widthKnob()->GetValue() == restored;
    }));
    EXPECT_EQ(plug.presetName(), "Restored");
    const std::string xid = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(ui->GetWindow())));
    ASSERT_EQ(xdo({"mousemove", "--window", xid, "461", "62", "click", "1"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return plug.value(kBypass) == 1; })) << "the rebuilt editor takes clicks";

    plug.close();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace
