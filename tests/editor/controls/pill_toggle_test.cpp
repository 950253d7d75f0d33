/*
 * Checks a pill-shaped toggle by rendering it into a recorder and clicking it through the host
 * fixture. Two toggles share the parameter kSwitch. One is built with the last flag true and
 * different on and off labels, and it lights while the value is off. The other has the flag false
 * and a single label, and it lights while the value is on. Each test sets values or a blend,
 * renders with drawn() and picks the recorded calls by operation and top edge.
 */
#include "controls_fixture.hpp"
#include "editor/controls/pill_toggle_control.hpp"

namespace {

using namespace controls_test;

const IColor kAccent(128, 21, 232, 121);
const IColor kOpaqueAccent(255, 21, 232, 121);
const IColor kDim(56, 250, 250, 250);
const IColor kBright(107, 250, 250, 250);

struct PillToggle : EditorTest {
    PillToggleControl* bypass = attach(new PillToggleControl(IRECT(10, 10, 90, 30), kSwitch, "ACTIVE",
                                                             "BYPASSED", IText(11), 1.f, kAccent, true));
    PillToggleControl* sync = attach(new PillToggleControl(IRECT(10, 40, 90, 60), kSwitch, "SYNC", "SYNC",
                                                           IText(11), 2.f, kAccent, false));

    // Each toggle is 20 high, so the band from top to top + 20 selects one of them. Returns the
    // first match or null, and the tests dereference the result directly.
    const DrawCall* find(const std::vector<DrawCall>& calls, const char* op, float top) {
        for (const DrawCall& c : calls)
            if (c.op == op && c.bounds.T >= top && c.bounds.T < top + 20) return &c;
        return nullptr;
    }
};

TEST_F(PillToggle, LightAndLabelFollowTheStateAndInvert) {
    struct Case {
        double value;
        bool bypassLit;
        const char* bypassLabel;
        bool syncLit;
    };
    // At 0.5 both toggles read as off: the inverted toggle stays lit and the other stays dark.
    for (Case c : {Case{0.0, true, "ACTIVE", false}, Case{1.0, false, "BYPASSED", true},
                   Case{0.5, true, "ACTIVE", false}}) {
        bypass->SetValue(c.value);
        sync->SetValue(c.value);
        auto calls = drawn();
        EXPECT_EQ(find(calls, "DrawRoundRect", 10)->colour, c.bypassLit ? kBright : kDim) << c.value;
        EXPECT_EQ(find(calls, "FillEllipse", 10)->colour, c.bypassLit ? kOpaqueAccent : kDim) << c.value;
        EXPECT_EQ(find(calls, "DrawText", 10)->text, c.bypassLabel) << c.value;
        EXPECT_EQ(find(calls, "DrawRoundRect", 40)->colour, c.syncLit ? kBright : kDim) << c.value;
        EXPECT_EQ(find(calls, "FillEllipse", 40)->colour, c.syncLit ? kOpaqueAccent : kDim) << c.value;
        EXPECT_EQ(find(calls, "DrawText", 40)->text, std::string("SYNC")) << c.value;
    }
}

TEST_F(PillToggle, DotAndLabelPlacesAndTheBlend) {
    bypass->SetBlend(IBlend(EBlend::Default, 0.35f));
    sync->Hide(true);
    auto calls = drawn();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, "FillRoundRect");
    EXPECT_EQ(calls[0].colour, IColor(255, 20, 20, 20));
    EXPECT_EQ(calls[1].bounds, IRECT(10, 10, 90, 30)) << "the outline is not inset";
    // At scale 1 the dot is 5 wide, starts 6 in from the left edge and is centred on the toggle's
    // middle row, y 20.
    EXPECT_EQ(calls[2].bounds, IRECT(16, 17.5f, 21, 22.5f));
    // The label runs from the dot's right edge, 21, to 6 in from the right edge, 84.
    EXPECT_EQ(calls[3].bounds, IRECT(21, 10, 84, 30));
    for (const DrawCall& c : calls) EXPECT_EQ(c.weight, 0.35f) << c.op;
    sync->Hide(false);
    bypass->Hide(true);
    // At scale 2 the dot is 10 wide, still starts 6 in, and is centred on y 50 of a toggle
    // spanning 40 to 60.
    EXPECT_EQ(find(drawn(), "FillEllipse", 40)->bounds, IRECT(16, 45, 26, 55))
        << "the dot grows with the scale";
}

TEST_F(PillToggle, AClickFlipsTheParameterThroughTheHost) {
    // This point lies inside only the first toggle, whose rows run from 10 to 30.
    click(50, 20);
    EXPECT_TRUE(host.GetParam(kSwitch)->Bool());
    EXPECT_EQ(host.events, (Log{"begin 1", "value 1", "end 1"}));
    click(50, 20);
    EXPECT_FALSE(host.GetParam(kSwitch)->Bool());
    bypass->SetValue(0.5);
    click(50, 20);
    EXPECT_TRUE(host.GetParam(kSwitch)->Bool()) << "one half counts as off";
    // Three clicks, each logging a begin, a value and an end.
    EXPECT_EQ(host.events.size(), 9u);
}

}  // namespace
