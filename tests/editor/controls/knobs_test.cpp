/*
 * Tests the ring knob and the output knob: the ring knob's arcs, its geared vertical drag sent as
 * one host gesture, the output bubble's text table, the output knob's square hit area, the bubble
 * on hover and drag, the alt-click reset, and typed entry by double-click. The last group checks
 * that an open gesture is ended when the editor closes, when the controls are removed, or when
 * another button presses elsewhere. The host logs begin, value and end events by parameter index,
 * and most cases compare that log.
 */
#include "controls_fixture.hpp"
#include "editor/controls/output_knob_control.hpp"
#include "editor/controls/ring_knob_control.hpp"
#include "editor/controls/typed_caption_control.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/make_graphics.hpp"

namespace {

using namespace controls_test;
using corvandell::controls::OutputKnobControl;
using corvandell::controls::RingKnobControl;
using corvandell::controls::typed_value::TypedCaptionControl;

const IColor kRing(36, 250, 250, 250);

// The tests below rely on the last two values: the drag gearing of 4 and the track thickness of 2.
RingKnobControl* makeRingKnob(const IRECT& r, int paramIdx, float anchor = -135.f) {
    auto* knob = new RingKnobControl(r, paramIdx, "", DEFAULT_STYLE, false, false, -135.f, 135.f, anchor,
                                     EDirection::Vertical, 4.0, 2.f);
    knob->ringColour = kRing;
    return knob;
}

// The output knob as the editor places it: a 22-point knob at the bottom of a taller rectangle.
OutputKnobControl* makeOutputKnob() {
    // A 60 by 60 rectangle whose 22-point square is centred at the bottom: 400 + 19 = 419 to 441
    // across, and 538 to 560 down.
    return new OutputKnobControl(IRECT(400, 500, 460, 560), kOutput, "", DEFAULT_STYLE, false, false, -135.f,
                                 135.f, 0.f, EDirection::Vertical, 4.0, 2.f);
}

using Knobs = EditorTest;

TEST_F(Knobs, RingKnobDrawsTheFullRingUnderItsValueTrack) {
    RingKnobControl* knob = attach(makeRingKnob(IRECT(100, 100, 150, 150), kGain, 0.f));
    // With the anchor at 0 the value track starts from the top rather than from the start angle.
    knob->SetValue(0.75);
    std::vector<DrawCall> arcs;
    for (DrawCall& c : drawn())
        if (c.op == "DrawArc") arcs.push_back(c);
    // The ring comes first and the value track second, with the same bounds.
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_EQ(arcs[0].colour, kRing);
    EXPECT_EQ(arcs[0].thickness, 2.f);
    EXPECT_NE(arcs[1].colour, kRing) << "the value track is drawn over the ring";
    EXPECT_EQ(arcs[0].bounds, arcs[1].bounds);

    // A track thickness of 0, with the first knob hidden, should draw no arc at all.
    RingKnobControl* trackless =
        attach(new RingKnobControl(IRECT(200, 100, 250, 150), kGain, "", DEFAULT_STYLE, false, false, -135.f,
                                   135.f, 0.f, EDirection::Vertical, 4.0, 0.f));
    knob->Hide(true);
    int arcCount = 0;
    for (DrawCall& c : drawn()) arcCount += c.op == "DrawArc";
    EXPECT_EQ(arcCount, 0) << "no track, no ring";
    (void)trackless;
}

TEST_F(Knobs, RingKnobDragIsGearedAndOneGesture) {
    RingKnobControl* knob = attach(makeRingKnob(IRECT(100, 100, 150, 150), kAmount));
    // Starts halfway, so a quarter of the range up ends at 0.75.
    knob->SetValue(normalized(kAmount, 0.5));
    ui->OnMouseDown(125, 125, IMouseMod(true));
    ui->OnMouseDrag(125, 100, 0, -25, IMouseMod(true));
    ui->OnMouseDrag(125, 75, 0, -25, IMouseMod(true));
    ui->OnMouseUp(125, 75, IMouseMod(true));
    // 50 points up over a 50-point knob at gearing 4: a quarter of the range.
    EXPECT_NEAR(value(kAmount), 0.75, 1e-9);
    // One begin and one end, with one value event for each drag event.
    EXPECT_EQ(host.events, (Log{"begin 3", "value 3", "value 3", "end 3"}));
}

TEST(OutputBubble, TextTable) {
    struct Case {
        double dB;
        const char* text;
    };
    // Magnitudes under 0.05 give "0.0 dB" with no sign. From 0.05 up the text starts with "+", and
    // from -0.05 down it starts with the escaped byte prefix.
    for (Case c : {Case{0.0, "0.0 dB"}, Case{0.04, "0.0 dB"}, Case{-0.04, "0.0 dB"},
                   Case{-0.05,
                        "\xE2\x88\x92"
                        "0.1 dB"},
                   Case{0.05, "+0.1 dB"}, Case{3.0, "+3.0 dB"}, Case{3.5, "+3.5 dB"},
                   Case{-12.0,
                        "\xE2\x88\x92"
                        "12.0 dB"},
                   Case{24.0, "+24.0 dB"},
                   Case{-24.0,
                        "\xE2\x88\x92"
                        "24.0 dB"}})
        EXPECT_EQ(OutputKnobControl::bubbleTextFor(c.dB), c.text) << c.dB;
}

TEST_F(Knobs, OutputKnobTakesTheMouseOnItsSquareOnly) {
    OutputKnobControl* knob = attach(makeOutputKnob());
    // Both the target and the widget are the square, not the whole rectangle.
    EXPECT_EQ(knob->GetTargetRECT(), IRECT(419, 538, 441, 560));
    EXPECT_EQ(knob->GetWidgetBounds(), IRECT(419, 538, 441, 560));
    // (430, 520) is inside the rectangle but above the square, so it hits no control.
    EXPECT_EQ(ui->GetMouseControl(430, 520), nullptr) << "above the square";
    EXPECT_EQ(ui->GetMouseControl(430, 550), knob);
}

TEST_F(Knobs, OutputBubbleShowsWhileHoveredOrDragged) {
    OutputKnobControl* knob = attach(makeOutputKnob());
    ui->EnableMouseOver(true);
    // The host value and the control's value are set separately, so the bubble text comes from the
    // parameter.
    host.GetParam(kOutput)->Set(-3.0);
    knob->SetValue(normalized(kOutput, -3.0));
    EXPECT_TRUE(drawnTexts().empty()) << "no bubble at rest";

    ui->OnMouseOver(430, 550, IMouseMod());
    auto texts = drawnTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text,
              "\xE2\x88\x92"
              "3.0 dB");
    // The bubble spans the knob rectangle's width and sits just above the square.
    EXPECT_EQ(texts[0].bounds, IRECT(400, 514, 460, 533));

    // Dragged up and out of the square: the bubble stays and follows the value.
    ui->OnMouseDown(430, 550, IMouseMod(true));
    // A 100-point drag upwards leaves the square, yet the bubble stays because the knob is
    // dragging.
    ui->OnMouseDrag(430, 450, 0, -100, IMouseMod(true));
    EXPECT_TRUE(knob->dragging);
    texts = drawnTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, OutputKnobControl::bubbleTextFor(value(kOutput)));
    EXPECT_GT(value(kOutput), -3.0);
    ui->OnMouseUp(430, 450, IMouseMod(true));
    EXPECT_FALSE(knob->dragging);
    // Released outside the square, the knob is neither hovered nor dragged, so no bubble is drawn.
    EXPECT_TRUE(drawnTexts().empty()) << "released away from the knob";
    EXPECT_EQ(host.events.front(), "begin 5");
    EXPECT_EQ(host.events.back(), "end 5");
    // The whole drag opens exactly one gesture.
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "begin 5"), 1);
}

TEST_F(Knobs, AltClickResetsToTheDefaultAndAMovingHandKeepsIt) {
    OutputKnobControl* knob = attach(makeOutputKnob());
    host.GetParam(kOutput)->Set(6.0);
    knob->SetValue(normalized(kOutput, 6.0));
    IMouseMod alt(true, false, false, false, true);
    // With the alt flag set, the press resets the value instead of starting a drag, so the later
    // drag moves nothing.
    ui->OnMouseDown(430, 550, alt);
    EXPECT_FALSE(knob->dragging);
    EXPECT_FALSE(knob->IsPressed()) << "the press is not handed to the knob";
    ui->OnMouseDrag(430, 530, 0, -20, alt);
    ui->OnMouseUp(430, 530, alt);
    EXPECT_EQ(value(kOutput), 0.0);
    // The reset is one gesture that sets the output default of 0 dB.
    EXPECT_EQ(host.events, (Log{"begin 5", "value 5", "end 5"}));
}

TEST_F(Knobs, DoubleClickTypesAValueAndEscapeKeepsTheOldOne) {
    OutputKnobControl* knob = attach(makeOutputKnob());
    // A second knob on the same parameter checks that a typed value reaches every control of
    // kOutput.
    RingKnobControl* twin = attach(makeRingKnob(IRECT(100, 100, 150, 150), kOutput));
    host.GetParam(kOutput)->Set(3.5);
    knob->SetValue(normalized(kOutput, 3.5));

    // The first click and its events are cleared, so only the double-click's effect is checked.
    click(430, 550);
    host.events.clear();
    ui->OnMouseDblClick(430, 550, IMouseMod(true));
    ui->OnMouseUp(430, 550, IMouseMod(true));
    EXPECT_FALSE(knob->dragging);
    ASSERT_TRUE(ui->IsTextEntryOpen());
    EXPECT_EQ(ui->GetTextEntryText(), "+3.5 dB");
    // The bubble's rectangle widened by two points on each side and raised by one.
    EXPECT_EQ(ui->GetTextEntryBounds(), IRECT(398, 513, 462, 533));
    EXPECT_EQ(ui->GetTextEntryMaxLength(), 16);
    EXPECT_TRUE(host.events.empty()) << "a double-click does not reset the output";

    // The prefix together with a decimal comma is read as -6.5, in one gesture.
    ui->CommitTextEntry(
        "\xE2\x88\x92"
        "6,5 dB");
    EXPECT_EQ(value(kOutput), -6.5);
    EXPECT_EQ(host.events, (Log{"begin 5", "value 5", "end 5"}));
    EXPECT_DOUBLE_EQ(knob->GetValue(), normalized(kOutput, -6.5));
    EXPECT_DOUBLE_EQ(twin->GetValue(), normalized(kOutput, -6.5));

    host.events.clear();
    ui->OnMouseDblClick(430, 550, IMouseMod(true));
    ui->OnMouseUp(430, 550, IMouseMod(true));
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ui->CancelTextEntry();
    EXPECT_EQ(value(kOutput), -6.5);
    EXPECT_TRUE(host.events.empty());
    // Escape keeps the value but marks the knob for redraw.
    EXPECT_TRUE(knob->IsDirty());

    // While another entry is open, a double-click opens none of its own: it ends the other one.
    auto* caption = attach(new TypedCaptionControl(IRECT(10, 10, 110, 30), kGain, IText(12), IText(12)));
    // The caption's entry is opened first, so the double-click on the knob meets an open entry.
    click(50, 20);
    ASSERT_EQ(ui->GetTextEntryControl(), caption);
    ui->OnMouseDblClick(430, 550, IMouseMod(true));
    ui->OnMouseUp(430, 550, IMouseMod(true));
    EXPECT_FALSE(ui->IsTextEntryOpen());
}

// A press that sends values is one host gesture, however it ends.
struct GestureEnds : ::testing::Test {
    ControlsHost host;
    RingKnobControl* knob = nullptr;
    IGraphics* ui = nullptr;

    // Opens a real editor through the host's graphics and layout hooks, with two ring knobs, then
    // starts a drag on the first. The assertion proves a gesture is open before each test ends it.
    void SetUp() override {
        host.mMakeGraphicsFunc = [this] { return MakeGraphics(host, 542, 606, 60, 1.f); };
        host.mLayoutFunc = [this](IGraphics* g) {
            g->EnableMouseOver(true);
            knob = static_cast<RingKnobControl*>(
                g->AttachControl(makeRingKnob(IRECT(100, 100, 150, 150), kAmount)));
            g->AttachControl(makeRingKnob(IRECT(200, 100, 250, 150), kGain));
        };
        ui = OpenEditor(host);
        ASSERT_NE(ui, nullptr);
        host.events.clear();
        ui->OnMouseDown(125, 125, IMouseMod(true));
        ui->OnMouseDrag(125, 100, 0, -25, IMouseMod(true));
        ASSERT_EQ(host.events, (Log{"begin 3", "value 3"}));
    }
    void TearDown() override { CloseEditor(host); }
};

TEST_F(GestureEnds, WhenTheEditorCloses) {
    CloseEditor(host);
    // The gesture's end reaches the host before the close.
    EXPECT_EQ(host.events, (Log{"begin 3", "value 3", "end 3", "ui close"}));
}

TEST_F(GestureEnds, WhenTheControlsAreRemoved) {
    ui->RemoveAllControls();
    // After removal, the late release adds no second end.
    ui->OnMouseUp(125, 100, IMouseMod(true));
    EXPECT_EQ(host.events, (Log{"begin 3", "value 3", "end 3"}));
}

TEST_F(GestureEnds, WhenAnotherButtonPressesElsewhere) {
    // A right press on the second knob while the first one is dragged, released with both buttons
    // and then with the right one alone.
    ui->OnMouseDown(225, 125, IMouseMod(false, true));  // a right press on the other knob mid-drag
    ui->OnMouseUp(225, 125, IMouseMod(true, true));
    ui->OnMouseUp(225, 125, IMouseMod(false, true));
    // Only the first knob's gesture appears; the press on the gain knob sends nothing.
    EXPECT_EQ(host.events, (Log{"begin 3", "value 3", "end 3"}));
    EXPECT_FALSE(knob->HasOpenGesture());
}

}  // namespace
