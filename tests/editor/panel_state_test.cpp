/*
 * Tests for how the plug-in's panel reflects its parameters: the sync and bypass switches, the
 * selected EQ node, the decay summary text, panel gestures and the timing of synced notes. A stock
 * knob, caption or text control stands in for each stateful panel control and is recorded both in
 * the plug-in's panel slots and in its list of dimmed controls. The PanelState fixture opens a
 * logged plug-in's editor, attaches these controls, and closes the editor after each test. Tests
 * then change parameters, call showPanelState and check visibility, bindings, blend weights, texts
 * and how many redraws and text sets happened.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "reverb/variant_table.hpp"

namespace {

using namespace iplug::igraphics;
using ombrithal::testing::LoggedPlug;

// The panel's stateful controls as stock ones, attached to the open editor in the members' order.
void attachStandInPanel(LoggedPlug& plug, IGraphics& ui) {
    auto& c = plug.panelControls;
    auto add = [&](IControl* control) {
        ui.AttachControl(control);
        // Every attached control, the plain label included, goes on the dimmed list, so the
        // blend-weight check later covers all of them.
        plug.dimmedControls.push_back(control);
        return control;
    };
    auto knob = [&](int param) { return add(new IVKnobControl(IRECT(0, 0, 52, 52), param)); };
    auto caption = [&](int param) { return add(new ICaptionControl(IRECT(0, 60, 80, 74), param)); };
    auto text = [&](const char* str) {
        return static_cast<ITextControl*>(add(new ITextControl(IRECT(0, 80, 80, 94), str)));
    };
    // Clearing the slots first keeps pointers to earlier controls from surviving into this panel.
    plug.forgetPanelControls();
    c.decayKnob = knob(kDecay);
    c.decayCaption = caption(kDecay);
    c.decayNoteKnob = knob(kDecayNote);
    c.decayNoteCaption = caption(kDecayNote);
    c.preDelayKnob = knob(kPreDelay);
    c.preDelayCaption = caption(kPreDelay);
    c.preDelayNoteKnob = knob(kPreDelayNote);
    c.preDelayNoteCaption = caption(kPreDelayNote);
    c.eqFreqKnob = knob(kMidFreq);
    c.eqGainKnob = knob(kMidGain);
    c.eqQKnob = knob(kMidQ);
    c.eqFreqCaption = caption(kMidFreq);
    c.eqGainCaption = caption(kMidGain);
    c.eqQCaption = caption(kMidQ);
    c.eqQDash = text("\u2013");
    c.eqNodeLabel = text("mid");
    c.decaySummary = text("");
    // Kept out of the panel slots, this label only shows that dimming reaches controls that
    // nothing else touches.
    add(new ITextControl(IRECT(0, 100, 80, 114), "FREQ"));  // a plain label: dimmed, nothing else
}

struct PanelState : ::testing::Test {
    LoggedPlug plug;
    IGraphicsHeadless* ui = nullptr;
    void SetUp() override {
        ui = plug.open();
        ASSERT_NE(ui, nullptr);
        attachStandInPanel(plug, *ui);
    }
    void TearDown() override { plug.close(); }
    // Returns the decay summary's current text; it assumes the panel is attached.
    const char* summary() const { return plug.panelControls.decaySummary->GetStr(); }
};

TEST(PlayingRules, FollowTheHostsTempoAndTimeSignatureUnderSync) {
    struct Case {
        const char* what;
        double decayNote, preDelayNote, tempo;
        int numerator, denominator;
        double decaySeconds, preDelayMs;
    };
    // Note 7 is 1/2, note 10 a bar and note 11 a quarter. At 120 a beat is 0.5 s, so 1/2 is 1.0 s
    // and a bar of 3/4 is 1.5 s. A 0/0 signature counts as four beats, giving 2.0 s. At 30 a beat
    // is 2 s, so 1/2 is 4.0 s, while the quarter-note pre-delay is held at 1000 ms.
    const Case cases[] = {
        {"1/2 and 1/4 at 120", 7, 11, 120, 4, 4, 1.0, 500.0},
        {"1 bar in 3/4 at 120", 10, 11, 120, 3, 4, 1.5, 500.0},
        {"a tempo of 0 counts as 120", 7, 11, 0, 4, 4, 1.0, 500.0},
        {"0/0 counts as four beats", 10, 11, 120, 0, 0, 2.0, 500.0},
        {"1/4 at 30 is held at a second", 7, 11, 30, 4, 4, 4.0, 1000.0},
    };
    for (const Case& c : cases) {
        LoggedPlug plug;
        plug.set(kSync, 1);
        plug.set(kDecayNote, c.decayNote);
        plug.set(kPreDelayNote, c.preDelayNote);
        plug.setTempo(c.tempo, c.numerator, c.denominator);
        // The decay scale multiplies the first variant's decay at the nominal band, so comparing
        // scale × nominal with seconds checks the scale.
        const double nominal = ombrithal::dsp::kReverbVariants[0].params.decay[ombrithal::dsp::kNominalBand];
        EXPECT_NEAR(plug.playingDecayScale() * nominal, c.decaySeconds, 1e-12) << c.what;
        EXPECT_DOUBLE_EQ(plug.playingPreDelayMs(), c.preDelayMs) << c.what;
        // What the panel shows is what the audio path plays and the engine is asked for.
        EXPECT_EQ(plug.playingPreDelayMs(), plug.preDelayMsAt(c.tempo)) << c.what;
        EXPECT_EQ(plug.playingDecayScale(), plug.decayScale(c.tempo, c.numerator, c.denominator)) << c.what;
    }
    // Without sync the free Decay and Pre-delay values are played exactly as set.
    LoggedPlug free;
    free.set(kDecay, 2.5);
    free.set(kPreDelay, 37);
    EXPECT_EQ(free.playingDecayScale(), 2.5);
    EXPECT_EQ(free.playingPreDelayMs(), 37);
}

TEST(SetFromPanel, IsOneGestureSnappedAndClampedAndEveryBoundControlFollows) {
    LoggedPlug plug;
    IGraphicsHeadless* ui = plug.open();
    auto* knob = ui->AttachControl(new IVKnobControl(IRECT(0, 0, 52, 52), kVariant));
    struct Case {
        int param;
        double asked, sent;
    };
    // Each case expects the value to be clamped and snapped: a variant of 7 becomes 3, 1.5 becomes
    // 2, a decay of 30 becomes 25 and a mix of −4 becomes 0. The gesture log must hold exactly one
    // begin, value, end triple each time.
    for (Case c : {Case{kVariant, 7, 3}, Case{kDecay, 30, 25}, Case{kVariant, 1.5, 2}, Case{kMix, -4, 0}}) {
        plug.gestures.clear();
        plug.setFromPanel(c.param, c.asked);
        EXPECT_NEAR(plug.value(c.param), c.sent, 1e-9) << c.param << " " << c.asked;
        const std::string p = std::to_string(c.param);
        EXPECT_EQ(plug.gestures, (std::vector<std::string>{"begin " + p, "value " + p, "end " + p}));
    }
    // The knob bound to kVariant must show the parameter's latest normalized value without being
    // set directly.
    EXPECT_DOUBLE_EQ(knob->GetValue(), plug.GetParam(kVariant)->GetNormalized());
    plug.close();
}

TEST_F(PanelState, SummaryShowsTheDecayAndTheFirstSoundInForce) {
    struct Case {
        const char* what;
        double model, variant, decay;
        const char* text;
    };
    const Case cases[] = {
        {"Plate, first variant", 0, 1, 1, "1.73 s \u00b7 first sound 10 ms"},
        {"Hall, first variant", 1, 1, 1, "1.14 s \u00b7 first sound 37 ms"},
        {"Room, third variant at the shortest Decay", 2, 3, 0.04, "0.10 s \u00b7 first sound "},
    };
    for (const Case& c : cases) {
        plug.set(kModel, c.model);
        plug.set(kVariant, c.variant);
        plug.set(kDecay, c.decay);
        plug.showPanelState();
        // rfind at position 0 checks only that the summary starts with the expected text, so the
        // Room case can leave its first-sound figure open.
        EXPECT_EQ(std::string(summary()).rfind(c.text, 0), 0u) << c.what << ": " << summary();
    }
    plug.set(kSync, 1);
    plug.set(kModel, 0);
    plug.set(kVariant, 1);
    plug.set(kDecayNote, 7);     // 1/2
    plug.set(kPreDelayNote, 8);  // 1/8: half a beat
    plug.setTempo(120, 4, 4);
    plug.showPanelState();
    // At 120 a 1/2 decay note is 1.00 s and a 1/8 pre-delay is 250 ms, while the summary expects
    // the first sound at 260 ms for this model and variant.
    EXPECT_STREQ(summary(), "1.00 s \u00b7 first sound 260 ms");
}

TEST_F(PanelState, SyncBypassAndTheNodeDecideWhatShowsWhatIsBoundAndHowBrightItIs) {
    struct Case {
        bool sync, bypass;
        int node;
        int freq, gain;
        const char* label;
        float weight, qWeight;
    };
    // Node 0 is the low shelf, 1 the mid and 2 the high shelf, and any larger index counts as the
    // high shelf. Bypass dims to 0.32, and the Q knob away from the mid node is dimmed by a
    // further factor of 0.35.
    const Case cases[] = {
        {false, false, 1, kMidFreq, kMidGain, "mid", 1.f, 1.f},
        {true, false, 0, kLowFreq, kLowGain, "low shelf", 1.f, 0.35f},
        {false, true, 2, kHighFreq, kHighGain, "high shelf", 0.32f, 0.32f * 0.35f},
        {true, true, 1, kMidFreq, kMidGain, "mid", 0.32f, 0.32f},
        {false, false, 7, kHighFreq, kHighGain, "high shelf", 1.f,
         0.35f},  // a node past the last counts as it
    };
    const auto& c = plug.panelControls;
    for (const Case& k : cases) {
        plug.set(kSync, k.sync);
        plug.set(kBypass, k.bypass);
        // Setting the chosen frequency to its maximum lets the check below see that a rebound knob
        // shows its new parameter's value at once.
        plug.GetParam(k.freq)->Set(plug.GetParam(k.freq)->GetMax());
        plug.selectedEqNode = k.node;
        plug.showPanelState();
        const std::string what = std::to_string(k.sync) + std::to_string(k.bypass) + std::to_string(k.node);
        for (IControl* free : {c.decayKnob, c.decayCaption, c.preDelayKnob, c.preDelayCaption})
            EXPECT_EQ(free->IsHidden(), k.sync) << what;
        for (IControl* note :
             {c.decayNoteKnob, c.decayNoteCaption, c.preDelayNoteKnob, c.preDelayNoteCaption})
            EXPECT_EQ(note->IsHidden(), !k.sync) << what;
        EXPECT_EQ(c.eqFreqKnob->GetParamIdx(), k.freq) << what;
        EXPECT_EQ(c.eqFreqCaption->GetParamIdx(), k.freq) << what;
        EXPECT_EQ(c.eqGainKnob->GetParamIdx(), k.gain) << what;
        EXPECT_EQ(c.eqGainCaption->GetParamIdx(), k.gain) << what;
        EXPECT_EQ(c.eqFreqKnob->GetValue(), 1.0) << what << ": shows its new parameter at once";
        // The Q knob stays bound to kMidQ and visible, but ignores the mouse off the mid node; its
        // caption is then hidden and the dash shown instead.
        EXPECT_EQ(c.eqQKnob->GetParamIdx(), kMidQ) << what;
        const bool mid = k.label == std::string("mid");
        EXPECT_EQ(c.eqQKnob->GetIgnoreMouse(), !mid) << what;
        EXPECT_FALSE(c.eqQKnob->IsHidden()) << what;
        EXPECT_EQ(c.eqQCaption->IsHidden(), !mid) << what;
        EXPECT_EQ(c.eqQDash->IsHidden(), mid) << what;
        EXPECT_STREQ(c.eqNodeLabel->GetStr(), k.label) << what;
        for (IControl* control : plug.dimmedControls)
            EXPECT_FLOAT_EQ(control->GetBlend().mWeight, control == c.eqQKnob ? k.qWeight : k.weight) << what;
    }
}

TEST_F(PanelState, ASecondCallWithNothingChangedAppliesNothing) {
    plug.showPanelState();
    const int redraws = ui->SetAllControlsDirtyCalls();
    const int labelSets = plug.panelControls.eqNodeLabel->SetStrCalls();
    const int summarySets = plug.panelControls.decaySummary->SetStrCalls();
    // Ticking between the calls clears the pending redraws, so PollDirty can show that the second
    // call left nothing to draw.
    ui->Tick();
    plug.showPanelState();
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), redraws);
    EXPECT_EQ(plug.panelControls.eqNodeLabel->SetStrCalls(), labelSets);
    EXPECT_EQ(plug.panelControls.decaySummary->SetStrCalls(), summarySets);
    EXPECT_EQ(ui->PollDirty(), false) << "nothing to draw";

    plug.set(kDecay, 2);
    plug.showPanelState();
    // A changed decay sets the summary text once and does not redraw every control.
    EXPECT_EQ(ui->SetAllControlsDirtyCalls(), redraws) << "a new summary redraws the summary only";
    EXPECT_EQ(plug.panelControls.decaySummary->SetStrCalls(), summarySets + 1);
}

TEST_F(PanelState, NothingHappensWithoutAPanelOrAnEditor) {
    plug.forgetPanelControls();
    // Without panel controls the state key stays at −1, meaning nothing has been applied.
    plug.showPanelState();  // no panel: nothing to reach
    EXPECT_EQ(plug.panelStateKey, -1);
    attachStandInPanel(plug, *ui);
    // Closing deletes the attached controls, so the slots and the dimmed list must be emptied; the
    // calls after it must not reach the deleted controls.
    plug.close();
    EXPECT_EQ(plug.panelControls.decayKnob, nullptr) << "closing forgets the deleted controls";
    EXPECT_TRUE(plug.dimmedControls.empty());
    plug.showPanelState();
    plug.OnIdle();
    // Reopening gives TearDown an editor to close.
    ui = plug.open();
}

}  // namespace
