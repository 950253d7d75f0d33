/*
 * Tests the typed gain caption and the decay caption in a headless editor. A left press or
 * double-click opens one text entry filled from the parameter, typed text reaches the parameter or
 * the decay hook, and hover changes only the drawn colour. The fixture places the gain caption at
 * x 20 to 80 and the decay caption at x 100 to 160, and the decay hook records every seconds value
 * in secondsSet. SetUp pushes both parameters' normalised host values into the editor, so each
 * caption starts from the host value.
 */
#include <optional>

#include "controls_fixture.hpp"
#include "editor/controls/decay_caption_control.hpp"
#include "editor/controls/typed_caption_control.hpp"

namespace {

using namespace controls_test;
using corvandell::controls::typed_value::TypedCaptionControl;

// Caption and entry colours differ, so the hover test can tell which one is drawn.
const IText kCaptionText(11.f, IColor(255, 150, 150, 150));
const IText kEntryText(12.5f, IColor(255, 250, 250, 250));

struct Captions : EditorTest {
    std::vector<double> secondsSet;
    TypedCaptionControl* gain =
        attach(new TypedCaptionControl(IRECT(20, 100, 80, 116), kGain, kCaptionText, kEntryText));
    // The limits 0.1 and 16 match the decay parameter's range in ControlsHost.
    DecayCaptionControl* decay =
        attach(new DecayCaptionControl(IRECT(100, 100, 160, 116), kDecay, kCaptionText, kEntryText, 0.1, 16.0,
                                       [this](double s) { secondsSet.push_back(s); }));

    void SetUp() override {
        for (int p : {kGain, kDecay}) ui->SetControlValueFromDelegate(p, host.GetParam(p)->GetNormalized());
    }
};

TEST_F(Captions, ALeftPressOpensOneEntryWithTheValueAndUnit) {
    struct Case {
        const char* what;
        bool dblClick;
        IMouseMod mod;
        bool opens;
    };
    for (Case c : {Case{"left press", false, IMouseMod(true), true},
                   Case{"left double-click", true, IMouseMod(true), true},
                   Case{"right press", false, IMouseMod(false, true), false},
                   Case{"right double-click", true, IMouseMod(false, true), false}}) {
        // Point (130, 108) lies on the decay caption. Only the left-button cases are expected to
        // open an entry.
        if (c.dblClick)
            ui->OnMouseDblClick(130, 108, c.mod);
        else
            ui->OnMouseDown(130, 108, c.mod);
        ui->OnMouseUp(130, 108, c.mod);
        EXPECT_EQ(ui->IsTextEntryOpen(), c.opens) << c.what;
        if (!c.opens) continue;
        EXPECT_EQ(ui->GetTextEntryControl(), decay) << c.what;
        // 1.73 is the decay default in ControlsHost, shown with its unit.
        EXPECT_EQ(ui->GetTextEntryText(), "1.73 s") << c.what;
        // The entry is the caption's rectangle grown by one point above and below.
        EXPECT_EQ(ui->GetTextEntryBounds(), IRECT(100, 99, 160, 117)) << c.what;
        EXPECT_EQ(ui->GetTextEntryMaxLength(), 16) << c.what;
        EXPECT_EQ(ui->GetTextEntryStyle().mFGColor, kEntryText.mFGColor) << c.what;
        // While it is open, a click on another caption ends it and opens nothing; handed back as it opened,
        // the entry sets nothing.
        click(50, 108);
        EXPECT_FALSE(ui->IsTextEntryOpen()) << c.what;
        EXPECT_TRUE(secondsSet.empty()) << c.what;
    }
}

TEST_F(Captions, ATypedValueGoesToTheParameterAndEscapeChangesNothing) {
    click(50, 108);
    // Leading spaces and the unit are accepted. The gain range ends at -12, so -12.5 is stored as
    // -12.
    ui->CommitTextEntry("  -12.5 dB");
    EXPECT_EQ(value(kGain), -12.0);
    EXPECT_EQ(host.events, (Log{"begin 0", "value 0", "end 0"}));
    ui->Render();

    // Null stands for Escape. "dB" and "" hold no number, so none of the three changes the value
    // or sends a host event.
    for (const char* text : {static_cast<const char*>(nullptr), "dB", ""}) {
        host.events.clear();
        click(50, 108);
        if (text)
            ui->CommitTextEntry(text);
        else
            ui->CancelTextEntry();
        EXPECT_EQ(value(kGain), -12.0);
        EXPECT_TRUE(host.events.empty());
        EXPECT_TRUE(gain->IsDirty()) << "redrawn with the old value";
        // Rendered after each round, so the next round's dirty check is its own.
        ui->Render();
    }
}

TEST_F(Captions, DecayTakesTypedSecondsWithinItsLimits) {
    struct Case {
        const char* text;  // null: Escape
        std::optional<double> seconds;
    };
    // "20" and "0" are held to the hook's limits 16 and 0.1, a comma is read as a decimal point,
    // and text with no number sets nothing.
    for (Case c : {Case{"2.5 s", 2.5}, Case{"20", 16.0}, Case{"0", 0.1}, Case{"1,2", 1.2},
                   Case{"abc", std::nullopt}, Case{nullptr, std::nullopt}}) {
        secondsSet.clear();
        ui->Render();
        click(130, 108);
        if (c.text)
            ui->CommitTextEntry(c.text);
        else
            ui->CancelTextEntry();
        EXPECT_EQ(secondsSet, c.seconds ? std::vector<double>{*c.seconds} : std::vector<double>{})
            << (c.text ? c.text : "Escape");
        EXPECT_TRUE(decay->IsDirty());
    }
    EXPECT_TRUE(host.events.empty()) << "the seconds go through the hook, not straight to the parameter";
}

TEST_F(Captions, HoverDrawsInTheEntryColourAndPutsTheOwnOneBack) {
    ui->EnableMouseOver(true);
    // Finds the text drawn in the gain caption's rectangle; it gives an empty DrawCall if there is
    // none.
    auto gainText = [&] {
        for (DrawCall& c : drawn())
            if (c.op == "DrawText" && c.bounds == gain->GetRECT()) return c;
        return DrawCall();
    };
    EXPECT_EQ(gainText().text, "0.0 dB");
    EXPECT_EQ(gainText().colour, kCaptionText.mFGColor);
    ui->OnMouseOver(50, 108, IMouseMod());
    EXPECT_EQ(gainText().colour, kEntryText.mFGColor);
    // Hover changes only the colour used for drawing; the control's own IText keeps the caption
    // colour.
    EXPECT_EQ(gain->GetText().mFGColor, kCaptionText.mFGColor);
    ui->OnMouseOut();
    EXPECT_EQ(gainText().colour, kCaptionText.mFGColor);
}

}  // namespace
