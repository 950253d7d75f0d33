/*
 * Checks the editor's layout control by control, and drives its controls with the mouse and text
 * entries through a headless UI. kPanel lists the panel's 44 rows in attach order. Each row is
 * matched against plug.dimmedControls and against the UI's control index, which is offset by the
 * background panel at index 0. The Editor fixture opens the plug in SetUp and closes it in
 * TearDown, so a test that closes the editor partway reopens it before it ends. Later sections
 * test saving and loading presets through the preset bar, the settings menu, and the logo, which
 * falls back to the name when its SVG is missing from a temporary resource folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "editor/controls/corner_scale_control.hpp"
#include "editor/controls/decay_caption_control.hpp"
#include "editor/controls/model_dropdown_control.hpp"
#include "editor/controls/output_knob_control.hpp"
#include "editor/controls/pill_toggle_control.hpp"
#include "editor/controls/preset_bar_control.hpp"
#include "editor/controls/reverb_display_control.hpp"
#include "editor/controls/ring_knob_control.hpp"
#include "editor/controls/settings_menu_control.hpp"
#include "editor/controls/typed_caption_control.hpp"
#include "editor/controls/update_pill_control.hpp"
#include "editor/controls/variant_buttons_control.hpp"
#include "editor_fixture.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "plugin/state_chunk.hpp"
#include "reverb/variant_table.hpp"
#include "support/test_environment.hpp"

namespace {

using namespace iplug::igraphics;
using corvandell::controls::OutputKnobControl;
using corvandell::controls::PresetBarControl;
using corvandell::controls::RingKnobControl;
using corvandell::controls::typed_value::TypedCaptionControl;
using ombrithal::testing::LoggedPlug;

// True for T and for any class derived from it, which is why hasKind excludes the more specific
// classes.
template <class T>
bool is(IControl* c) {
    return dynamic_cast<T*>(c) != nullptr;
}

// The categories hasKind tells apart; each row of kPanel names one.
enum class Kind {
    display,
    label,
    dropdown,
    variants,
    divider,
    knob,
    caption,
    decayCaption,
    noteCaption,
    pill
};

// Each kind excludes the classes another kind claims, so a control passes one kind only: a decay
// caption passes decayCaption but not caption, and an output knob is not a knob.
bool hasKind(IControl* c, Kind kind) {
    switch (kind) {
        case Kind::display:
            return is<ReverbDisplayControl>(c);
        case Kind::label:
            return is<ITextControl>(c) && !is<ICaptionControl>(c);
        case Kind::dropdown:
            return is<ombrithal::controls::ModelDropdownControl>(c);
        case Kind::variants:
            return is<ombrithal::controls::VariantButtonsControl>(c);
        case Kind::divider:
            return is<IPanelControl>(c);
        case Kind::knob:
            return is<RingKnobControl>(c) && !is<OutputKnobControl>(c);
        case Kind::caption:
            return is<TypedCaptionControl>(c) && !is<DecayCaptionControl>(c);
        case Kind::decayCaption:
            return is<DecayCaptionControl>(c);
        case Kind::noteCaption:
            return is<ICaptionControl>(c) && !is<TypedCaptionControl>(c);
        case Kind::pill:
            return is<PillToggleControl>(c);
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// One expected panel control: its kind, its rectangle in points, its bound parameter and, for
// labels, its fixed text.
struct Row {
    Kind kind;
    IRECT rect;
    int param;         // -1: none
    const char* text;  // a label's text
};

// A row with kNone is not checked for a parameter.
constexpr int kNone = -1;
// The left button, with no modifier keys.
constexpr IMouseMod kLeft(true);
// The panel, in order: what a user sees from top left to bottom right, later rows on top.
const Row kPanel[] = {
    {Kind::display, {30, 112, 512, 242}, kNone, nullptr},
    {Kind::label, {30, 258, 170, 280}, kNone, "MODEL"},
    {Kind::dropdown, {30, 290, 228, 316}, kNone, nullptr},
    {Kind::variants, {30, 326, 240, 350}, kNone, nullptr},
    {Kind::label, {30, 362, 240, 378}, kNone, nullptr},  // the decay summary, filled by the panel's state
    {Kind::divider, {248, 258, 249, 388}, kNone, nullptr},
    {Kind::label, {266, 258, 406, 280}, kNone, "EQ"},
    {Kind::label, {298, 262, 406, 278}, kNone, "mid"},
    {Kind::knob, {276, 298, 328, 350}, kMidFreq, nullptr},
    {Kind::knob, {368, 298, 420, 350}, kMidGain, nullptr},
    {Kind::knob, {460, 298, 512, 350}, kMidQ, nullptr},
    {Kind::caption, {262, 376, 342, 390}, kMidFreq, nullptr},
    {Kind::caption, {354, 376, 434, 390}, kMidGain, nullptr},
    {Kind::caption, {446, 376, 526, 390}, kMidQ, nullptr},
    {Kind::label, {446, 376, 526, 390}, kNone, "\u2013"},
    {Kind::label, {252, 358, 352, 374}, kNone, "FREQ"},
    {Kind::label, {344, 358, 444, 374}, kNone, "GAIN"},
    {Kind::label, {436, 358, 536, 374}, kNone, "Q"},
    {Kind::label, {30, 403, 170, 425}, kNone, "TAIL"},
    {Kind::pill, {80, 403, 142, 427}, kSync, nullptr},
    {Kind::knob, {38, 443, 90, 495}, kDecay, nullptr},
    {Kind::decayCaption, {24, 521, 104, 535}, kDecay, nullptr},
    {Kind::knob, {38, 443, 90, 495}, kDecayNote, nullptr},
    {Kind::noteCaption, {24, 521, 104, 535}, kDecayNote, nullptr},
    {Kind::knob, {114, 443, 166, 495}, kPreDelay, nullptr},
    {Kind::caption, {100, 521, 180, 535}, kPreDelay, nullptr},
    {Kind::knob, {114, 443, 166, 495}, kPreDelayNote, nullptr},
    {Kind::noteCaption, {100, 521, 180, 535}, kPreDelayNote, nullptr},
    {Kind::label, {14, 503, 114, 519}, kNone, "DECAY"},
    {Kind::label, {90, 503, 190, 519}, kNone, "PRE-DELAY"},
    {Kind::divider, {248, 403, 249, 533}, kNone, nullptr},
    {Kind::label, {266, 403, 406, 425}, kNone, "SPACE"},
    {Kind::knob, {276, 443, 328, 495}, kWidth, nullptr},
    {Kind::label, {252, 503, 352, 519}, kNone, "WIDTH"},
    {Kind::caption, {262, 521, 342, 535}, kWidth, nullptr},
    {Kind::knob, {343.3333f, 443, 395.3333f, 495}, kDuck, nullptr},
    {Kind::label, {319.3333f, 503, 419.3333f, 519}, kNone, "DUCK"},
    {Kind::caption, {329.3333f, 521, 409.3333f, 535}, kDuck, nullptr},
    {Kind::knob, {410.6667f, 456, 444.6667f, 490}, kDuckRelease, nullptr},
    {Kind::label, {377.6667f, 504, 477.6667f, 520}, kNone, "RELEASE"},
    {Kind::caption, {387.6667f, 520, 467.6667f, 534}, kDuckRelease, nullptr},
    {Kind::knob, {460, 443, 512, 495}, kMix, nullptr},
    {Kind::label, {436, 503, 536, 519}, kNone, "MIX"},
    {Kind::caption, {446, 521, 526, 535}, kMix, nullptr},
};

// A tolerance of 1e-3 lets rows at thirds of a point, such as 343.3333, match the computed
// rectangles.
void expectRect(const IRECT& got, const IRECT& want, const std::string& what) {
    EXPECT_NEAR(got.L, want.L, 1e-3) << what;
    EXPECT_NEAR(got.T, want.T, 1e-3) << what;
    EXPECT_NEAR(got.R, want.R, 1e-3) << what;
    EXPECT_NEAR(got.B, want.B, 1e-3) << what;
}

// Opens the editor for each test and closes it after; a failed open stops the test in SetUp.
struct Editor : ::testing::Test {
    LoggedPlug plug;
    IGraphicsHeadless* ui = nullptr;
    void SetUp() override {
        ui = plug.open();
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override { plug.close(); }

    // The first control of type T in attach order, or null if there is none.
    template <class T>
    T* first() const {
        for (int i = 0; i < ui->NControls(); ++i)
            if (auto* c = dynamic_cast<T*>(ui->GetControl(i))) return c;
        return nullptr;
    }
    // A press and release at the same point, with no drag between them.
    void click(float x, float y) {
        ui->OnMouseDown(x, y, kLeft);
        ui->OnMouseUp(x, y, kLeft);
    }
    void click(const IControl* c) { click(c->GetRECT().MW(), c->GetRECT().MH()); }
    // Where the display draws a node of this frequency at 0 dB (its plot: 20 Hz to 20 kHz, log scale).
    static float nodeX(double hz) { return 64.f + 436.f * std::log(float(hz) / 20.f) / 6.907755f; }
    // 132 + 46 = 178, halfway down a 92-point plot, where 0 dB sits.
    static constexpr float kNodeY = 132.f + 92.f * 0.5f;
    // A knob dragged by dy points (up is negative).
    void drag(const IControl* knob, float dy) {
        // One drag step of dy from the knob's centre, then release at the moved point.
        const IRECT r = knob->GetRECT();
        ui->OnMouseDown(r.MW(), r.MH(), kLeft);
        ui->OnMouseDrag(r.MW(), r.MH() + dy, 0, dy, kLeft);
        ui->OnMouseUp(r.MW(), r.MH() + dy, kLeft);
    }
    // What a caption of the parameter shows for its value now.
    std::string displayed(int param) const {
        // Builds the caption's expected text from the parameter itself: its display string, then a
        // space and its label when the label is not empty.
        const iplug::IParam* p = plug.GetParam(param);
        std::string text = p->GetDisplayString(p->Value());
        if (*p->GetLabel()) text += std::string(" ") + p->GetLabel();
        return text;
    }
    // Assumes the control is a text control; every caption passed here is one.
    static std::string textOf(IControl* caption) { return static_cast<ITextControl*>(caption)->GetStr(); }
};

TEST_F(Editor, ThePanelIsItsFortyFourRowsInOrder) {
    // Row count first, so the loop below cannot index past either list.
    ASSERT_EQ(plug.dimmedControls.size(), std::size(kPanel));
    for (std::size_t i = 0; i < std::size(kPanel); ++i) {
        const Row& row = kPanel[i];
        IControl* c = plug.dimmedControls[i];
        const std::string what = "row " + std::to_string(i + 1);
        EXPECT_TRUE(hasKind(c, row.kind)) << what;
        expectRect(c->GetRECT(), row.rect, what);
        if (row.param != kNone) {
            EXPECT_EQ(c->GetParamIdx(), row.param) << what;
        }
        if (row.text) {
            EXPECT_STREQ(static_cast<ITextControl*>(c)->GetStr(), row.text) << what;
        }
        // Index i + 1 because control 0 is the background panel.
        EXPECT_EQ(ui->GetControl(static_cast<int>(i) + 1), c) << what << ": attached in this order";
    }
    // Row numbers here are zero-based indices into kPanel; the message adds one.
    const auto& p = plug.panelControls;
    const std::vector<std::pair<IControl*, std::size_t>> members = {{p.decaySummary, 4},
                                                                    {p.eqNodeLabel, 7},
                                                                    {p.eqFreqKnob, 8},
                                                                    {p.eqGainKnob, 9},
                                                                    {p.eqQKnob, 10},
                                                                    {p.eqFreqCaption, 11},
                                                                    {p.eqGainCaption, 12},
                                                                    {p.eqQCaption, 13},
                                                                    {p.eqQDash, 14},
                                                                    {p.decayKnob, 20},
                                                                    {p.decayCaption, 21},
                                                                    {p.decayNoteKnob, 22},
                                                                    {p.decayNoteCaption, 23},
                                                                    {p.preDelayKnob, 24},
                                                                    {p.preDelayCaption, 25},
                                                                    {p.preDelayNoteKnob, 26},
                                                                    {p.preDelayNoteCaption, 27}};
    for (auto [member, row] : members) EXPECT_EQ(member, plug.dimmedControls[row]) << "row " << row + 1;
    // The key of the panel state applied when the layout ends.
    EXPECT_EQ(plug.panelStateKey, 4)
        << "the state applied at the end of the layout: mid node, no Sync or Bypass";
    EXPECT_TRUE(p.decayNoteKnob->IsHidden());
    EXPECT_TRUE(p.eqQDash->IsHidden());
    // The summary label is filled by that state, not by kPanel, whose row has no text.
    EXPECT_STREQ(p.decaySummary->GetStr(), "1.73 s \u00b7 first sound 10 ms");
}

TEST_F(Editor, TheFrameAroundThePanel) {
    EXPECT_FALSE(ui->GetLayoutOnResize());
    EXPECT_TRUE(ui->MouseOverEnabled());
    EXPECT_TRUE(ui->FontIsLoaded("Roboto-Regular"));
    EXPECT_TRUE(ui->FontIsLoaded("RobotoCondensed-Bold"));
    ASSERT_NE(ui->GetBackgroundControl(), nullptr);
    EXPECT_EQ(static_cast<IPanelControl*>(ui->GetBackgroundControl())->GetColour(), IColor(255, 10, 10, 10));
    // Control 0 is the panel behind the rows.
    auto* panel = dynamic_cast<IPanelControl*>(ui->GetControl(0));
    ASSERT_NE(panel, nullptr);
    expectRect(panel->GetRECT(), IRECT(14, 96, 528, 552), "panel");
    EXPECT_EQ(panel->GetColour(), IColor(255, 20, 20, 20));

    // After the panel's 44 rows, in order.
    int at = 45;
    // Walks the frame's controls from index 45, right after the 44 rows at 1 to 44.
    auto next = [&] { return ui->GetControl(at++); };
    IControl* title = next();
    EXPECT_EQ(title, ui->GetControlWithTag(0));
    EXPECT_STREQ(static_cast<ITextControl*>(title)->GetStr(), "OMBRITHAL");
    expectRect(title->GetRECT(), IRECT(28, 48, 378, 82), "title");
    IControl* bypass = next();
    EXPECT_TRUE(is<PillToggleControl>(bypass));
    EXPECT_EQ(bypass->GetParamIdx(), kBypass);
    expectRect(bypass->GetRECT(), IRECT(408, 47, 514, 77), "bypass");
    IControl* settings = next();
    EXPECT_TRUE(is<SettingsMenuControl>(settings));
    // Hidden and ignoring the mouse; the settings menu is opened from the preset bar instead.
    EXPECT_TRUE(settings->IsHidden() && settings->GetIgnoreMouse());
    IControl* notice = next();
    EXPECT_TRUE(is<corvandell::controls::UpdatePillControl>(notice));
    expectRect(notice->GetRECT(), IRECT(238, 47, 398, 77), "update notice");
    IControl* bar = next();
    EXPECT_TRUE(is<PresetBarControl>(bar));
    expectRect(bar->GetRECT(), IRECT(0, 0, 542, 32), "preset bar");
    IControl* logo = next();
    EXPECT_TRUE(is<ISVGControl>(logo));
    EXPECT_NEAR(logo->GetRECT().H(), 22.f, 1e-4);
    IControl* status = next();
    EXPECT_EQ(status, ui->GetControlWithTag(1));
    expectRect(status->GetRECT(), IRECT(150, 571, 392, 587), "status line");
    IControl* output = next();
    EXPECT_TRUE(is<OutputKnobControl>(output));
    EXPECT_EQ(output->GetParamIdx(), kOutput);
    expectRect(output->GetRECT(), IRECT(468, 540, 538, 590), "output");
    IControl* corner = next();
    EXPECT_TRUE(is<CornerScaleControl>(corner));
    expectRect(corner->GetRECT(), IRECT(528, 592, 540, 604), "corner");
    // Nine frame controls follow the rows: 45 + 9 = 54 controls in all, with nothing after the
    // corner.
    EXPECT_EQ(at, ui->NControls());
}

// The accent colours the highlights: after a new accent, the new one is drawn and the old one no more.
TEST_F(Editor, ANewAccentIsDrawnAfterTheRebuild) {
    // Records the draw calls of one render and counts those in the given colour; detaching the
    // recorder afterwards keeps later renders from writing into the vector that goes out of scope.
    auto drawnIn = [&](const IColor& colour) {
        std::vector<DrawCall> calls;
        ui->SetDrawRecorder(&calls);
        ui->Render();
        ui->SetDrawRecorder(nullptr);
        return std::count_if(calls.begin(), calls.end(),
                             [&](const DrawCall& c) { return c.colour == colour; });
    };
    const IColor green(255, 21, 232, 121), blue(255, 0, 184, 255);
    EXPECT_GT(drawnIn(green), 0);
    // Only requests the accent; the tick below rebuilds with it.
    plug.setAccentIndex(3);
    plug.OnIdle();
    EXPECT_EQ(drawnIn(green), 0);
    EXPECT_GT(drawnIn(blue), 0);
}

TEST_F(Editor, ChoosingHallWhileVariantIsThreeIsTwoGestures) {
    // Set first, so choosing Hall must also reset the variant.
    plug.set(kVariant, 3);
    auto* dropdown = first<ombrithal::controls::ModelDropdownControl>();
    const IRECT r = dropdown->GetRECT();
    click(r.MW(), r.MH());
    ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
    // Cleared so only the choice's gestures are compared.
    plug.gestures.clear();
    // Item 1 is Hall; it sets the model, and the variant is reset to 1.
    ASSERT_TRUE(ui->ChoosePopupItem(1));
    // Two full gestures: the model's ends before the variant's begins.
    EXPECT_EQ(plug.gestures,
              (std::vector<std::string>{"begin 1", "value 1", "end 1", "begin 2", "value 2", "end 2"}));
    EXPECT_EQ(plug.value(kModel), 1);
    EXPECT_EQ(plug.value(kVariant), 1);
}

TEST_F(Editor, DraggingTheMidNodeSendsFrequencyAndGainInsideOneGesturePerParameter) {
    // The mid node at 1 kHz and 0 dB on the display's plot.
    const float x = nodeX(1000.0), y = kNodeY;
    plug.gestures.clear();
    // nodeX(1000) = 64 + 436 × ln 50 / ln 1000 ≈ 64 + 436 × 0.566 ≈ 310.9.
    ui->OnMouseDown(x, y, kLeft);
    ui->OnMouseDrag(x + 20, y - 20, 20, -20, kLeft);
    ui->OnMouseDrag(x + 30, y - 25, 10, -5, kLeft);
    ui->OnMouseUp(x + 30, y - 25, kLeft);
    // At least the two begins, one value each and the two ends.
    ASSERT_GE(plug.gestures.size(), 6u);
    EXPECT_EQ(plug.gestures.front(), "begin 10");
    EXPECT_EQ(plug.gestures[1], "begin 11");
    EXPECT_EQ(plug.gestures[plug.gestures.size() - 2], "end 10");
    EXPECT_EQ(plug.gestures.back(), "end 11");
    // Two drag steps still make a single gesture for each parameter.
    EXPECT_EQ(std::count(plug.gestures.begin(), plug.gestures.end(), "begin 10"), 1);
    EXPECT_GT(plug.value(kMidFreq), 1000);
    EXPECT_GT(plug.value(kMidGain), 0);
    EXPECT_EQ(plug.selectedEqNode, 1);

    // Pressing the low node rebinds the shared knobs to it.
    click(nodeX(plug.value(kLowFreq)), y);
    // A press with no drag selects the low node.
    EXPECT_EQ(plug.selectedEqNode, 0);
    EXPECT_EQ(plug.panelControls.eqFreqKnob->GetParamIdx(), kLowFreq);
    EXPECT_STREQ(plug.panelControls.eqNodeLabel->GetStr(), "low shelf");
}

TEST_F(Editor, TypedSecondsInTheDecayCaptionBecomeTheScaleOfTheVariant) {
    const IRECT r = plug.panelControls.decayCaption->GetRECT();
    click(r.MW(), r.MH());
    // A click on the caption opens a text entry instead of changing the value.
    ASSERT_TRUE(ui->IsTextEntryOpen());
    plug.gestures.clear();
    // Three seconds, typed as the caption shows them.
    ui->CommitTextEntry("3");
    // The decay parameter holds the typed seconds divided by the variant's nominal decay, so 3 s
    // is stored as 3 / nominal.
    const double nominal = ombrithal::dsp::kReverbVariants[0].params.decay[ombrithal::dsp::kNominalBand];
    EXPECT_NEAR(plug.value(kDecay), 3.0 / nominal, 0.01);
    EXPECT_EQ(plug.gestures, (std::vector<std::string>{"begin 4", "value 4", "end 4"}));
}

// A knob or a node of the display moved by the mouse: the caption under it shows the new value in the next
// frame, with nothing else asking for a redraw.
TEST_F(Editor, ACaptionFollowsItsKnobAndTheNodeDuringTheDrag) {
    auto& c = plug.panelControls;
    const float lowX = nodeX(plug.value(kLowFreq));
    struct Case {
        const char* what;
        std::function<void()> move;
        std::vector<std::pair<IControl*, int>> captions;
    };
    const Case cases[] = {
        {"Width up", [&] { drag(plug.dimmedControls[32], -26); }, {{plug.dimmedControls[34], kWidth}}},
        {"Mix down", [&] { drag(plug.dimmedControls[41], 20); }, {{plug.dimmedControls[43], kMix}}},
        {"Decay up", [&] { drag(c.decayKnob, -30); }, {{c.decayCaption, kDecay}}},
        {"Mid freq up", [&] { drag(c.eqFreqKnob, -30); }, {{c.eqFreqCaption, kMidFreq}}},
        {"the low node right and up",
         [&] {
             ui->OnMouseDown(lowX, kNodeY, kLeft);
             ui->Tick();  // the node's selection rebinds the captions; what follows is the drag alone
             ui->OnMouseDrag(lowX + 40, kNodeY - 20, 40, -20, kLeft);
             ui->OnMouseUp(lowX + 40, kNodeY - 20, kLeft);
         },
         {{c.eqFreqCaption, kLowFreq}, {c.eqGainCaption, kLowGain}}},
    };
    for (const Case& k : cases) {
        // A tick first, so the texts recorded are the ones shown before the move.
        ui->Tick();
        std::vector<std::string> before;
        for (auto [caption, param] : k.captions) before.push_back(textOf(caption));
        k.move();
        // One tick after the move, with no other redraw request, must show the new value.
        ui->Tick();
        for (std::size_t i = 0; i < k.captions.size(); ++i) {
            auto [caption, param] = k.captions[i];
            // After the low node is selected, the shared captions are bound to its parameters.
            EXPECT_EQ(caption->GetParamIdx(), param) << k.what;
            EXPECT_NE(textOf(caption), before[i]) << k.what << ": the value moved";
            EXPECT_EQ(textOf(caption), displayed(param)) << k.what;
        }
    }
}

// Clicking a caption after a drag opens its entry on the dragged value; clicking elsewhere ends the entry
// without moving the parameter, even where the text shown is rounded (the Decay's seconds).
TEST_F(Editor, ClickingACaptionThenElsewhereLeavesTheDraggedValue) {
    struct Case {
        const char* what;
        IControl* knob;
        IControl* caption;
        int param;
        float dy;
    };
    const Case cases[] = {
        {"Mix", plug.dimmedControls[41], plug.dimmedControls[43], kMix, 23},
        {"Decay", plug.panelControls.decayKnob, plug.panelControls.decayCaption, kDecay, -17},
        {"Width", plug.dimmedControls[32], plug.dimmedControls[34], kWidth, -9},
    };
    for (const Case& k : cases) {
        // Each case's drag leaves a value that the caption then shows rounded.
        drag(k.knob, k.dy);
        const double dragged = plug.value(k.param);
        plug.gestures.clear();
        click(k.caption);
        ASSERT_TRUE(ui->IsTextEntryOpen()) << k.what;
        // The entry opens on the dragged value as the caption would show it.
        EXPECT_EQ(ui->GetTextEntryText(), displayed(k.param)) << k.what;
        click(150, 590);  // below the panel, on nothing
        EXPECT_FALSE(ui->IsTextEntryOpen()) << k.what;
        // Exact equality: ending the entry must not parse the rounded text back into the
        // parameter.
        EXPECT_EQ(plug.value(k.param), dragged) << k.what;
        EXPECT_TRUE(plug.gestures.empty()) << k.what;
    }

    // A host's value that the caption has not shown yet (the next idle tick brings it) is the one the entry
    // opens with.
    plug.set(kMix, 42);
    // Mix's caption, row 43, clicked before any tick has shown 42.
    click(plug.dimmedControls[43]);
    // The entry shows the parameter's value now, in its display form with its label.
    EXPECT_EQ(ui->GetTextEntryText(), "42.0 %");
    ui->CancelTextEntry();
}

// The Decay caption shows seconds of the variant in force: a variant chosen by its pill or a model chosen in
// the dropdown shows in the caption at once.
TEST_F(Editor, TheDecayCaptionsSecondsFollowTheVariant) {
    auto* variants = first<ombrithal::controls::VariantButtonsControl>();
    IControl* caption = plug.panelControls.decayCaption;
    // Settles the caption to the current values before they are read.
    ui->Tick();
    EXPECT_EQ(textOf(caption), "1.73 s");
    // pill(1) is the second pill; the variant's values start at 1, so it becomes 2.
    const IRECT second = variants->pill(1);
    click(second.MW(), second.MH());
    ASSERT_EQ(plug.value(kVariant), 2);
    ui->Tick();
    EXPECT_NE(textOf(caption), "1.73 s");
    EXPECT_EQ(textOf(caption), displayed(kDecay));

    plug.set(kModel, 2);  // the host: Room, whose decay times differ again
    ui->Tick();
    EXPECT_EQ(textOf(caption), displayed(kDecay));
}

// While an entry is open, a click on another caption ends it as a click elsewhere does and opens no other; a
// click on the entry itself leaves it open.
TEST_F(Editor, WhileAnEntryIsOpenAnotherCaptionOpensNothing) {
    // Rows 43 and 34 are the captions of Mix and Width.
    IControl* mix = plug.dimmedControls[43];
    IControl* width = plug.dimmedControls[34];
    IControl* preDelay = plug.panelControls.preDelayCaption;
    click(mix);
    ASSERT_EQ(ui->GetTextEntryControl(), mix);
    // A second click on the open entry's caption must not end or reopen it.
    click(mix);
    EXPECT_EQ(ui->GetTextEntryControl(), mix) << "a click on the entry is the entry's";
    plug.gestures.clear();
    // A click on another caption only ends the open entry.
    click(width);
    EXPECT_FALSE(ui->IsTextEntryOpen());
    EXPECT_TRUE(plug.gestures.empty()) << "the entry ended as it opened: nothing changed";
    click(preDelay);
    EXPECT_EQ(ui->GetTextEntryControl(), preDelay) << "with no entry open, a caption opens one";
    // Typed in milliseconds as the caption shows them, and stored as such.
    ui->CommitTextEntry("120");
    EXPECT_EQ(plug.value(kPreDelay), 120);
}

// Closing the editor or rebuilding it while a menu, a text entry or a drag is open: nothing calls into the
// removed controls, and the host hears the end of the gesture.
TEST_F(Editor, ClosingOrRebuildingWithAnInteractionOpenIsSafe) {
    // An ASSERT inside a lambda returns only from that lambda, so a failed setup ends the case but
    // not the loop.
    const std::vector<std::pair<const char*, std::function<void()>>> interactions = {
        {"menu",
         [&] {
             const IRECT r = first<ombrithal::controls::ModelDropdownControl>()->GetRECT();
             click(r.MW(), r.MH());
             ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
         }},
        {"text entry",
         [&] {
             const IRECT r = plug.panelControls.preDelayCaption->GetRECT();
             click(r.MW(), r.MH());
             ASSERT_TRUE(ui->IsTextEntryOpen());
         }},
        {"drag",
         [&] {
             const IRECT r = plug.dimmedControls[41]->GetRECT();  // Mix
             ui->OnMouseDown(r.MW(), r.MH(), kLeft);
             ui->OnMouseDrag(r.MW(), r.MH() + 10, 0, 10, kLeft);  // down: Mix starts at its top
             ASSERT_FALSE(plug.gestures.empty());
             ASSERT_EQ(plug.gestures.front(), "begin 3");
         }},
    };
    // Each interaction is tried twice: once ended by closing the editor, once by rebuilding it.
    for (const auto& [what, open] : interactions) {
        for (bool rebuild : {false, true}) {
            plug.gestures.clear();
            open();
            if (rebuild) {
                // Flips between accents 1 and 2, so every rebuild asks for a different accent than
                // the one in force.
                plug.setAccentIndex(plug.accentIndex.load() == 1 ? 2 : 1);
                plug.OnIdle();
            } else {
                plug.close();
            }
            // After a close, ui belongs to the closed editor and is not queried until it is
            // reopened.
            if (rebuild) {
                EXPECT_FALSE(ui->IsTextEntryOpen() || ui->IsPopupMenuOpen()) << what;
            }
            // Checked only when gestures were recorded; the drag's gesture must be closed for the
            // host.
            if (std::string(what) == "drag" && !plug.gestures.empty()) {
                EXPECT_EQ(plug.gestures.back(), "end 3") << what << " " << rebuild;
            }
            // Consumes anything left pending before the next case.
            plug.OnIdle();
            // A closed editor is reopened, so the next case starts with one open.
            if (!rebuild) ui = plug.open();
            ui->Tick();
        }
    }
}

TEST_F(Editor, AHostRestoreWhileOpenOrClosedReachesTheEditor) {
    LoggedPlug source;
    source.set(kMix, 25);
    source.setAccentIndex(4);
    // Resized to scale 1.5 so the saved state carries the editor's size.
    source.open()->Resize(542, 606, 1.5f);
    source.OnIdle();
    iplug::IByteChunk chunk;
    source.SerializeState(chunk);
    source.close();

    // Restored into the fixture's plug, whose editor is open.
    ASSERT_GT(plug.UnserializeState(chunk, 0), 0);
    plug.OnIdle();  // the accent came with it: the open editor is rebuilt with it
    EXPECT_EQ(plug.accentIndex.load(), 4);
    // Row 41 is the Mix knob; 25 % shows as a normalized 0.25.
    EXPECT_DOUBLE_EQ(plug.dimmedControls[41]->GetValue(), 0.25);

    LoggedPlug closed;  // a project loaded before its editor was ever shown
    ASSERT_GT(closed.UnserializeState(chunk, 0), 0);
    closed.OnIdle();
    // 813 points is 542 × 1.5, the size stored by the source.
    EXPECT_EQ(closed.GetEditorWidth(), 813) << "closed: the stored size is remembered";
    IGraphicsHeadless* opened = closed.open();
    // The stored size comes back as draw scale 1.5 when the editor opens.
    EXPECT_FLOAT_EQ(opened->GetDrawScale(), 1.5f);
    EXPECT_DOUBLE_EQ(closed.dimmedControls[41]->GetValue(), 0.25);
    closed.close();
}

TEST_F(Editor, TheTitleMakesRoomForTheUpdatePill) {
    IControl* title = ui->GetControlWithTag(0);
    // A pill from 300: the title's right edge moves to 290, ten points left of the pill.
    plug.makeRoomForUpdatePill(IRECT(300, 47, 398, 77));
    expectRect(title->GetRECT(), IRECT(28, 48, 290, 82), "beside a pill");
    expectRect(title->GetTargetRECT(), IRECT(28, 48, 290, 82), "and takes the mouse only there");
    // An empty rectangle means no pill, and the title gets its full width back.
    plug.makeRoomForUpdatePill(IRECT());
    expectRect(title->GetRECT(), IRECT(28, 48, 378, 82), "without a pill");
    plug.close();
    plug.makeRoomForUpdatePill(IRECT(300, 47, 398, 77));  // no editor: nothing to move
    // Reopened, so TearDown has an editor to close.
    ui = plug.open();
}

TEST_F(Editor, TheSettingsMenusUpdateItemSwitchesCheckingOffAndOn) {
    // Reads the flag under the check's own mutex.
    auto enabled = [&] {
        std::lock_guard lock(plug.updateCheck->mutex);
        return plug.updateCheck->enabled;
    };
    // Regions are numbered from 1, so index kMenu - 1.
    const IRECT menu = first<PresetBarControl>()->layout()[PresetBarControl::kMenu - 1];
    // Checking is on at the start: the first choice turns it off, the second turns it back on.
    for (int expected : {0, 1}) {
        click(menu.MW(), menu.MH());
        ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
        // Item 12 is the update-check entry; its text is checked before it is chosen.
        EXPECT_STREQ(ui->GetOpenPopupMenu()->GetItemText(12), "Check for updates");
        ASSERT_TRUE(ui->ChoosePopupItem(12));
        EXPECT_EQ(enabled(), expected);
    }
}

// ---- Presets ----

// Mix as saved in the user preset of that name; -1 when there is none.
double savedMix(const Ombrithal& plug, const std::string& name) {
    // Reads the saved state back through the same chunk reader the plug-in uses.
    for (const auto& preset : plug.savedPresets()) {
        if (preset.name != name) continue;
        const iplug::IByteChunk chunk(preset.state.data(), static_cast<int>(preset.state.size()));
        // at() throws if the saved values have no Mix.
        return ombrithal::plugin::readStateChunk(chunk, 0).state.values.at(kMix);
    }
    // -1 marks that no user preset of that name exists.
    return -1;
}

TEST_F(Editor, TheSaveRuleAsksOnlyBeforeReplacingAnotherPresetAndThenAtTheNextTick) {
    // A baseline count, so boxes shown before this test do not count.
    const std::size_t boxes = ui->GetMessageBoxes().size();
    auto saveWithMix = [&](const std::string& name, double mix) {
        plug.set(kMix, mix);
        plug.saveFromPresetBar(name);
    };
    saveWithMix("Rule one", 10);
    EXPECT_EQ(savedMix(plug, "Rule one"), 10) << "a new name is saved at once";
    EXPECT_EQ(plug.presetName(), "Rule one");
    saveWithMix("Rule one", 20);
    EXPECT_EQ(savedMix(plug, "Rule one"), 20) << "the loaded user preset is replaced at once";
    // Replacing the loaded preset asks nothing, so no overwrite is pending.
    EXPECT_FALSE(plug.pendingOverwriteName);
    saveWithMix("Rule two", 30);
    saveWithMix("Rule three", 35);
    EXPECT_EQ(ui->GetMessageBoxes().size(), boxes) << "no question so far";

    // Other presets' names: nothing now; the next tick asks, once, for the later name.
    saveWithMix("Rule one", 40);
    // A second pending save replaces the first, so only Rule two is asked about and Rule one keeps
    // 20.
    saveWithMix("Rule two", 50);
    EXPECT_EQ(savedMix(plug, "Rule one"), 20);
    EXPECT_EQ(savedMix(plug, "Rule two"), 30);
    // The answer is queued before the tick that asks.
    ui->QueueMessageBoxResult(kYES);
    plug.OnIdle();
    ASSERT_EQ(ui->GetMessageBoxes().size(), boxes + 1);
    EXPECT_NE(ui->GetMessageBoxes().back().text.find("Rule two"), std::string::npos);
    EXPECT_EQ(savedMix(plug, "Rule two"), 50);
    EXPECT_EQ(savedMix(plug, "Rule one"), 20);
    EXPECT_FALSE(plug.pendingOverwriteName);
    // Once answered, the next tick asks nothing.
    plug.OnIdle();
    EXPECT_EQ(ui->GetMessageBoxes().size(), boxes + 1);

    // No: nothing written.
    saveWithMix("Rule one", 60);
    // No leaves the file as it was.
    ui->QueueMessageBoxResult(kNO);
    plug.OnIdle();
    EXPECT_EQ(savedMix(plug, "Rule one"), 20);

    // The loaded name while a built-in preset is loaded, with a user file of that name: asked first.
    {
        // Marks a built-in preset named Rule one as loaded, set under the preset mutex the plug-in
        // uses.
        std::lock_guard lock(plug.presetMutex);
        plug.currentPresetName = "Rule one";
        plug.currentPresetFactory = true;
    }
    saveWithMix("Rule one", 70);
    EXPECT_EQ(plug.pendingOverwriteName, "Rule one");

    // The editor closes before the tick: the question counts as No and the name is gone.
    plug.close();
    // The tick finds no editor to ask with, so the pending save is dropped.
    plug.OnIdle();
    EXPECT_FALSE(plug.pendingOverwriteName);
    EXPECT_EQ(savedMix(plug, "Rule one"), 20);
    // Reopened for TearDown.
    ui = plug.open();
}

TEST_F(Editor, SaveAsInThePresetBarWritesThePresetAndItLoadsBackFromTheList) {
    auto* bar = first<PresetBarControl>();
    const auto regions = bar->layout();
    // The Save As region, numbered from 1 like the others.
    const IRECT saveAs = regions[PresetBarControl::kSaveAs - 1];
    plug.set(kMix, 33);
    click(saveAs.MW(), saveAs.MH());
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ui->CommitTextEntry("Through the bar");
    // The preset holds Mix as it was at the save, 33.
    EXPECT_EQ(savedMix(plug, "Through the bar"), 33);

    // Changed first, so loading the preset must bring 33 back.
    plug.set(kMix, 90);
    const IRECT name = regions[PresetBarControl::kName - 1];
    click(name.MW(), name.MH());
    ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
    const IPopupMenu* list = ui->GetOpenPopupMenu();
    // Looks the preset up by its text; if the name appears twice, the last one wins.
    int item = -1;
    for (int i = 0; i < list->NItems(); ++i)
        if (std::string(list->GetItemText(i)) == "Through the bar") item = i;
    ASSERT_GE(item, 0);
    ASSERT_TRUE(ui->ChoosePopupItem(item));
    EXPECT_DOUBLE_EQ(plug.value(kMix), 33);
    EXPECT_EQ(plug.presetName(), "Through the bar");
}

TEST_F(Editor, TheSettingsMenuOpensFromThePresetBarAndAnAccentRebuildsAtTheNextTick) {
    const IRECT menu = first<PresetBarControl>()->layout()[PresetBarControl::kMenu - 1];
    click(menu.MW(), menu.MH());
    ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
    // Item 3 is Blue, which sets accent index 3.
    ASSERT_TRUE(ui->ChoosePopupItem(3));  // Blue
    EXPECT_EQ(plug.accentIndex.load(), 3);
    // The choice only flags a rebuild; the tick below carries it out.
    EXPECT_TRUE(plug.rebuildEditor.load()) << "rebuilt at the next tick, not from inside the menu's handler";
    plug.OnIdle();
    EXPECT_FALSE(plug.rebuildEditor.load());

    // And with the menu left open, closing the editor calls nothing back.
    click(menu.MW(), menu.MH());
    ASSERT_NE(ui->GetOpenPopupMenu(), nullptr);
    // Closed with the menu still open.
    plug.close();
    plug.OnIdle();
    // Reopened, so TearDown has an editor to close.
    ui = plug.open();
}

// ---- The logo ----

constexpr int kLogoRow = 50;

// Points IGRAPHICS_RESOURCE_DIR at a fresh folder holding only the two fonts, so a test controls
// whether the logo's SVG is there. The destructor puts back the variable's previous value, and an
// empty previous value is treated as unset.
struct ResourceFolder {
    std::filesystem::path folder = ombrithal::testing::freshFolder("resources");
    std::string previous;
    ResourceFolder() {
        // Saved before it is overwritten below.
        if (const char* p = std::getenv("IGRAPHICS_RESOURCE_DIR")) previous = p;
        const std::filesystem::path fonts = IGraphics::DefaultResourceFolder();
        for (const char* font : {"Roboto-Regular.ttf", "RobotoCondensed-Bold.ttf"})
            std::filesystem::copy_file(fonts / font, folder / font);
        // The last argument 1 replaces any value already set.
        setenv("IGRAPHICS_RESOURCE_DIR", folder.c_str(), 1);
    }
    ~ResourceFolder() {
        if (previous.empty())
            unsetenv("IGRAPHICS_RESOURCE_DIR");
        else
            setenv("IGRAPHICS_RESOURCE_DIR", previous.c_str(), 1);
    }
};

TEST(Logo, IsTwentyTwoHighOrTheNameInItsPlace) {
    ResourceFolder resources;
    // An SVG 220 wide and 40 high.
    std::ofstream(resources.folder / "ombrithal-lockup.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='220' height='40'><rect width='220' "
           "height='40'/></svg>";
    {
        LoggedPlug plug;
        IGraphicsHeadless* ui = plug.open();
        auto* logo = dynamic_cast<ISVGControl*>(ui->GetControl(kLogoRow));
        ASSERT_NE(logo, nullptr);
        // Scaled to 22 points high: 220 × 22 / 40 = 121 points wide, from 28 to 149.
        expectRect(logo->GetRECT(), IRECT(28, 568, 149, 590), "logo");
        plug.close();
    }
    // Without the SVG the same row holds the name as text.
    std::filesystem::remove(resources.folder / "ombrithal-lockup.svg");
    LoggedPlug plug;
    IGraphicsHeadless* ui = plug.open();
    auto* name = dynamic_cast<ITextControl*>(ui->GetControl(kLogoRow));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetStr(), "OMBRITHAL");
    // The text stands in the logo's place, in its own rectangle.
    expectRect(name->GetRECT(), IRECT(28, 570, 300, 588), "the name");
    plug.close();
}

}  // namespace
