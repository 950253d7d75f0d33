/*
 * Tests how the idle tick treats the editor, open or closed. An accent request becomes one layout
 * at the next OnIdle, or is only consumed if no editor is open. The status line is written at the
 * tick after each layout and is not set again while its text is unchanged. A size saved after
 * closing is stored in points, which needs the platform scale. countLayouts wraps the plug's
 * layout hook to count calls, statusLine finds the status line by its tag, and knobOf finds a ring
 * knob by its parameter; each test opens and closes the editor itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/controls/ring_knob_control.hpp"
#include "editor_fixture.hpp"
#include "platform/iplug/ibyte_chunk.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "plugin/state_chunk.hpp"

namespace {

using namespace iplug::igraphics;
using ombrithal::testing::LoggedPlug;

// The whole text the status line must hold after a tick, compared in full and not by prefix.
constexpr const char* kStatus = "Ombrithal 1.1.0 \u00b7 0 samples latency";

// Counts the layout hook's calls into `layouts`.
void countLayouts(LoggedPlug& plug, int& layouts) {
    // The old hook is copied into the lambda so the wrapper still lays out after counting; the
    // counter is held by reference, so it must stay alive as long as the hook may run.
    plug.mLayoutFunc = [&layouts, layout = plug.mLayoutFunc](IGraphics* g) {
        ++layouts;
        layout(g);
    };
}

// Tag 1 marks the status line; the cast yields null if that control is not a text control, so
// callers assert before use.
ITextControl* statusLine(IGraphics& ui) { return dynamic_cast<ITextControl*>(ui.GetControlWithTag(1)); }

// The first knob bound to the parameter.
IControl* knobOf(IGraphics& ui, int param) {
    // The !found check keeps the first match, so a later knob of the same parameter cannot replace
    // it.
    IControl* found = nullptr;
    ui.ForAllControls([&](IControl& c) {
        if (!found && dynamic_cast<corvandell::controls::RingKnobControl*>(&c) && c.GetParamIdx() == param)
            found = &c;
    });
    return found;
}

TEST(Idle, AnAccentRequestRebuildsTheOpenEditorOnceWithTheValuesAndStateInForce) {
    LoggedPlug plug;
    int layouts = 0;
    countLayouts(plug, layouts);
    IGraphicsHeadless* ui = plug.open();
    // Opening lays out once; the count starts at 1.
    ASSERT_EQ(layouts, 1);
    plug.OnIdle();
    plug.set(kMix, 50);
    plug.set(kSync, 1);

    // Only sets the request; nothing is rebuilt until the tick below.
    plug.setAccentIndex(3);
    // The dirty count before the rebuild, so the check after it shows the new controls were marked
    // for redraw.
    const int redraws = ui->SetAllControlsDirtyCalls();
    plug.OnIdle();
    EXPECT_EQ(layouts, 2);
    EXPECT_FALSE(plug.rebuildEditor.load());
    EXPECT_GT(ui->SetAllControlsDirtyCalls(), redraws);
    ASSERT_NE(plug.panelControls.decayKnob, nullptr);
    EXPECT_TRUE(plug.panelControls.decayKnob->IsHidden()) << "the panel's state is applied to the new panel";
    EXPECT_DOUBLE_EQ(knobOf(*ui, kMix)->GetValue(), 0.5) << "the new controls show the values in force";
    ASSERT_NE(statusLine(*ui), nullptr);
    EXPECT_STREQ(statusLine(*ui)->GetStr(), kStatus) << "the new status line is written in the same tick";
    // 44 is the panel's row count, so the rebuilt panel has all its rows again.
    EXPECT_EQ(plug.dimmedControls.size(), 44u);

    // A second tick with no new request must not lay out again.
    plug.OnIdle();
    EXPECT_EQ(layouts, 2) << "one request, one rebuild";
    plug.close();
}

TEST(Idle, ARequestMadeWhileClosedIsConsumed) {
    LoggedPlug plug;
    int layouts = 0;
    countLayouts(plug, layouts);
    // The request comes before any editor exists.
    plug.setAccentIndex(2);
    plug.OnIdle();
    EXPECT_FALSE(plug.rebuildEditor.load());
    EXPECT_EQ(layouts, 0);
    plug.open();
    plug.OnIdle();
    // The accent is already in force when the editor opens, so its first layout uses it and the
    // consumed request adds none.
    EXPECT_EQ(layouts, 1) << "the opening lays out with the new accent; no second layout";
    plug.close();
}

TEST(Idle, WritesTheStatusLineAfterEachLayoutAndOnlyThen) {
    LoggedPlug plug;
    plug.OnIdle();
    // With no editor open, the tick writes nothing.
    EXPECT_TRUE(plug.shownStatusText.empty()) << "closed: nothing to write";
    IGraphicsHeadless* ui = plug.open();
    ITextControl* status = statusLine(*ui);
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(status->GetStr(), "") << "empty right after the layout";
    plug.OnIdle();
    EXPECT_STREQ(status->GetStr(), kStatus);
    // The setter's call count, so the next tick can show that an equal text is not set again.
    const int sets = status->SetStrCalls();
    plug.OnIdle();
    EXPECT_EQ(status->SetStrCalls(), sets) << "unchanged: not set again";
    plug.close();
    plug.open();
    plug.OnIdle();
    EXPECT_STREQ(statusLine(*plug.GetUI())->GetStr(), kStatus) << "a reopened editor gets it again";
    plug.close();
}

// On a screen of platform scale 2, an editor at scale 1.5 is 1626 device pixels wide; saved after closing it
// is 813 points, and it comes back at 1.5.
TEST(Idle, KeepsThePlatformScaleSoASizeSavedAfterClosingIsInPoints) {
    LoggedPlug plug;
    plug.open(2.f);
    plug.applyEditorScale(1.5f);
    plug.OnIdle();
    plug.close();
    EXPECT_EQ(plug.GetEditorWidth(), 1626);
    EXPECT_FLOAT_EQ(plug.editorScale(), 1.5f);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plug.SerializeState(chunk));
    const auto reading = ombrithal::plugin::readStateChunk(chunk, 0);
    // 813 is 542 × 1.5, the editor's size in points at scale 1.5, and 1626 device pixels divided
    // by the platform scale of 2.
    EXPECT_EQ(reading.state.width, 813);
    // 909 is 606 × 1.5, by the same rule as the width.
    EXPECT_EQ(reading.state.height, 909);

    LoggedPlug restored;
    // The restored plug is given the same platform scale before it reads the state, so 813 points
    // come back as 1626 pixels at 1.5.
    restored.lastPlatformScale.store(2.f);
    ASSERT_GT(restored.UnserializeState(chunk, 0), 0);
    IGraphicsHeadless* ui = restored.open(2.f);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
    restored.close();
}

}  // namespace
