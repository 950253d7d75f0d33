#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.hpp"
#include "platform/iplug/ibyte_chunk.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "plugin/state_chunk.hpp"

namespace {

using namespace iplug::igraphics;
using ombrithal::testing::LoggedPlug;

constexpr const char* kStatus = "Ombrithal 1.1.0 \u00b7 0 samples latency";

// Counts the layout hook's calls into `layouts`.
void countLayouts(LoggedPlug& plug, int& layouts) {
    plug.mLayoutFunc = [&layouts, layout = plug.mLayoutFunc](IGraphics* g) {
        ++layouts;
        layout(g);
    };
}

TEST(Idle, AnAccentRequestRebuildsTheOpenEditorOnceWithEveryValueSentAgain) {
    LoggedPlug plug;
    int layouts = 0;
    countLayouts(plug, layouts);
    IGraphicsHeadless* ui = plug.open();
    ASSERT_EQ(layouts, 1);
    // A control of the old layout the panel points at: the rebuild deletes it, and nothing may reach it
    // after.
    auto* old = ui->AttachControl(new IVKnobControl(IRECT(0, 0, 52, 52), kDecay));
    plug.panelControls.decayKnob = plug.panelControls.eqFreqKnob = old;
    plug.dimmedControls = {old};
    plug.panelStateKey = 3;

    plug.setAccentIndex(3);
    const int redraws = ui->SetAllControlsDirtyCalls();
    plug.OnIdle();
    EXPECT_EQ(layouts, 2);
    EXPECT_FALSE(plug.rebuildEditor.load());
    EXPECT_EQ(plug.panelControls.decayKnob, nullptr);
    EXPECT_GT(ui->SetAllControlsDirtyCalls(), redraws);
    plug.OnIdle();
    EXPECT_EQ(layouts, 2) << "one request, one rebuild";

    plug.close();
}

TEST(Idle, ARequestMadeWhileClosedIsConsumed) {
    LoggedPlug plug;
    int layouts = 0;
    countLayouts(plug, layouts);
    plug.setAccentIndex(2);
    plug.OnIdle();
    EXPECT_FALSE(plug.rebuildEditor.load());
    EXPECT_EQ(layouts, 0);
    plug.open();
    plug.OnIdle();
    EXPECT_EQ(layouts, 1) << "the opening lays out with the new accent; no second layout";
    plug.close();
}

TEST(Idle, WritesTheStatusLineOnceWhileOpen) {
    LoggedPlug plug;
    plug.OnIdle();
    EXPECT_TRUE(plug.shownStatusText.empty()) << "closed: nothing to write";
    IGraphicsHeadless* ui = plug.open();
    plug.shownStatusText.clear();
    plug.OnIdle();  // no status line yet: nothing remembered, tried again at the next tick
    EXPECT_TRUE(plug.shownStatusText.empty());
    auto* status =
        static_cast<ITextControl*>(ui->AttachControl(new ITextControl(IRECT(150, 571, 392, 587), ""), 1));
    plug.OnIdle();
    EXPECT_STREQ(status->GetStr(), kStatus);
    EXPECT_EQ(plug.shownStatusText, kStatus);
    const int sets = status->SetStrCalls();
    plug.OnIdle();
    EXPECT_EQ(status->SetStrCalls(), sets);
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
    EXPECT_EQ(reading.state.width, 813);
    EXPECT_EQ(reading.state.height, 909);

    LoggedPlug restored;
    restored.lastPlatformScale.store(2.f);
    ASSERT_GT(restored.UnserializeState(chunk, 0), 0);
    IGraphicsHeadless* ui = restored.open(2.f);
    EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
    restored.close();
}

}  // namespace
