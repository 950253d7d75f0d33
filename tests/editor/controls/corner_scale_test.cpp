/*
 * Tests the corner control that rescales the editor. Dragging it changes the draw scale while the
 * base size stays 542 by 606, a double-click returns the scale to 1, hovering shows the diagonal
 * resize cursor, and the control draws one triangle. drag replays whole-pixel steps the way a
 * window back end reports them, dividing each step by the scale in force at that event.
 */
#include <cmath>

#include "controls_fixture.hpp"
#include "editor/controls/corner_scale_control.hpp"

namespace {

using namespace controls_test;

struct Corner : EditorTest {
    // The control sits in the bottom-right corner of the 542 by 606 editor.
    CornerScaleControl* corner = attach(new CornerScaleControl(IRECT(528, 592, 540, 604)));

    // A drag as a window back end reports it: the pointer moves by whole window pixels, and each delta is
    // converted with the scale in force at that event.
    void drag(std::initializer_list<std::pair<float, float>> pixelSteps) {
        ui->OnMouseDown(534, 598, IMouseMod(true));
        for (auto [px, py] : pixelSteps) {
            float s = ui->GetDrawScale();
            // A 100-pixel step at scale 2 reaches the control as 50 points.
            ui->OnMouseDrag(534, 598, px / s, py / s, IMouseMod(true));
        }
        ui->OnMouseUp(534, 598, IMouseMod(true));
    }
};

TEST_F(Corner, ADragScalesTheEditorByTheDistanceDragged) {
    struct Case {
        const char* what;
        float startScale;
        std::initializer_list<std::pair<float, float>> steps;
        float scale;
    };
    // Each expected scale is (542 times the start scale, plus the larger of the summed x and y
    // pixel movements) over 542, held between 0.75 and 2. From 1.5 the sums are -100 and -110, so
    // the result is (813 - 100)/542 = 713/542. Moving 2000 right lands on 2.
    const Case cases[] = {
        {"100 right", 1.f, {{100, 0}}, 642.f / 542.f},
        {"100 down", 1.f, {{0, 100}}, 642.f / 542.f},
        {"the larger movement counts", 1.f, {{100, 30}, {-20, -40}}, 622.f / 542.f},
        {"ten steps of ten",
         1.f,
         {{10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}, {10, 10}},
         642.f / 542.f},
        {"from 1.5, back 100", 1.5f, {{-50, -50}, {-50, -60}}, 713.f / 542.f},
        {"far beyond", 1.f, {{2000, 0}}, 2.f},
        {"far up and left", 1.f, {{-500, -500}}, 0.75f},
    };
    for (const Case& c : cases) {
        // Each case starts from the base size at its own scale.
        ui->Resize(542, 606, c.startScale, true);
        drag(c.steps);
        EXPECT_NEAR(ui->GetDrawScale(), c.scale, 1e-5) << c.what;
        // Only the scale changes; the editor's size in points stays the base size.
        EXPECT_EQ(ui->Width(), 542) << c.what;
        EXPECT_EQ(ui->Height(), 606) << c.what;
    }
}

TEST_F(Corner, NoResizeAtTheLimitAndADoubleClickReturnsToOne) {
    ui->Resize(542, 606, 2.f, true);
    // constrainCalls counts the resize requests sent to the host. At scale 2 a further drag would
    // propose 2 again, so no request is expected.
    const int resizes = host.constrainCalls;
    drag({{40, 0}, {10, 10}});
    EXPECT_EQ(host.constrainCalls, resizes) << "the scale it would propose is the current one";
    EXPECT_EQ(ui->GetDrawScale(), 2.f);

    ui->OnMouseDblClick(534, 598, IMouseMod(true));
    ui->OnMouseUp(534, 598, IMouseMod(true));
    EXPECT_EQ(ui->GetDrawScale(), 1.f);
}

TEST_F(Corner, TheResizeCursorShowsWhileHoveredAndTheOldOneComesBack) {
    ui->EnableMouseOver(true);
    ui->SetMouseCursor(ECursor::HAND);
    // Two rounds check that the cursor is put back each time, not only the first time.
    for (int round = 0; round < 2; ++round) {
        // Points across the control's width, from near its left edge to near its right edge.
        for (float x : {529.f, 533.f, 539.f}) ui->OnMouseOver(x, 600, IMouseMod());
        EXPECT_EQ(ui->GetMouseCursor(), ECursor::SIZENWSE);
        ui->OnMouseOver(300, 300, IMouseMod());
        EXPECT_EQ(ui->GetMouseCursor(), ECursor::HAND) << "round " << round;
    }
    // Removed while the pointer is on it (the editor closes or is rebuilt): the cursor is given back.
    ui->OnMouseOver(533, 600, IMouseMod());
    // Removal while hovered must hand the cursor back.
    ui->RemoveAllControls();
    EXPECT_EQ(ui->GetMouseCursor(), ECursor::HAND);
}

TEST_F(Corner, DrawsATriangleBrighterWhenHoveredAndWithoutTheBlend) {
    ui->EnableMouseOver(true);
    corner->SetBlend(IBlend(EBlend::Default, 0.35f));
    auto calls = drawn();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "FillTriangle");
    EXPECT_EQ(calls[0].bounds, IRECT(528, 592, 540, 604));
    // Alpha 36 at rest and 90 when hovered; the 0.35 blend set above leaves the colour as it is.
    EXPECT_EQ(calls[0].colour, IColor(36, 250, 250, 250));
    EXPECT_EQ(calls[0].weight, 1.f);
    ui->OnMouseOver(533, 600, IMouseMod());
    EXPECT_EQ(drawn()[0].colour, IColor(90, 250, 250, 250));
}

}  // namespace
