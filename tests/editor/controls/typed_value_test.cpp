/*
 * Tests parseTypedValue, which reads the first number in text typed by a user, and takes a k
 * suffix as thousands when asked, then limits the result to [min, max]. It also tests
 * sendTypedValue, which parses text for one parameter and sends the result to the host as a single
 * begin/value/end gesture, so every control bound to that parameter shows the value taken. The
 * parser cases live in one table; the sending tests run in an editor fixture holding a caption and
 * a knob on kGain and a knob on kShape.
 */
#include "editor/controls/typed_value.hpp"

#include <optional>
#include <string>

#include "controls_fixture.hpp"
#include "editor/controls/ring_knob_control.hpp"
#include "editor/controls/typed_caption_control.hpp"

namespace {

using namespace controls_test;
using corvandell::controls::parseTypedValue;
using corvandell::controls::RingKnobControl;
using corvandell::controls::typed_value::sendTypedValue;
using corvandell::controls::typed_value::TypedCaptionControl;

const std::string kMinus = "\xE2\x88\x92";  // U+2212

TEST(ParseTypedValue, ReadsTheFirstNumberAndLimitsIt) {
    struct Case {
        std::string text;
        double min, max;
        bool allowK;
        std::optional<double> expected;
    };
    // Four hundred digits lie beyond the largest double (about 1.8e308), so the cases built from
    // nines check that such an overflow is still limited rather than lost.
    const std::string nines(400, '9');
    // Points worth noting: a comma is a decimal point, so "1,250" is 1.25; "1e3" stops at the "e"
    // and gives 1; "1.5k" gives 1500, limited to 1000; a number below min, such as "0" against
    // 0.1, is raised to min; "3." followed by the nines rounds to 4; a sign may be followed by
    // spaces, but not by a second sign.
    const Case cases[] = {
        // white space, signs and units
        {"  -12.5 dB", -12, 12, false, -12},
        {"\t+7\n", -12, 12, false, 7},
        {"+ 4", -12, 12, false, 4},
        {"- 4", -12, 12, false, -4},
        {kMinus + "3,5", -12, 12, false, -3.5},
        {kMinus + " 4", -12, 12, false, -4},
        {"120 ms", 0, 250, false, 120},
        {"  42  Hz", 20, 1000, false, 42},
        // only one sign; a partial minus sign is no sign
        {"+-4", -12, 12, false, std::nullopt},
        {"--4", -12, 12, false, std::nullopt},
        {"\xE2\x88"
         "4",
         -12, 12, false, std::nullopt},
        // the decimal point
        {"7.5.1", 0, 100, false, 7.5},
        {"5.", 0, 100, false, 5},
        {".25", 0, 100, false, 0.25},
        {",5", 0, 100, false, 0.5},
        {"1,250", 0, 100, false, 1.25},
        {"1e3", 0, 10000, false, 1},
        // thousands only where allowed
        {"2k", 0, 1e6, false, 2},
        {"2k", 0, 1e6, true, 2000},
        {"2 K", 0, 1e6, true, 2000},
        {"1.5k", 0, 1000, true, 1000},
        {"k2", 0, 1e6, true, std::nullopt},
        // no number at all
        {"", 0, 1, false, std::nullopt},
        {" \t\n\v\f\r", 0, 1, false, std::nullopt},
        {"abc", 0, 1, false, std::nullopt},
        {"-", 0, 1, false, std::nullopt},
        {kMinus, 0, 1, false, std::nullopt},
        {"+ ", 0, 1, false, std::nullopt},
        {".", 0, 1, false, std::nullopt},
        {"-.", 0, 1, false, std::nullopt},
        {"dB 3", -12, 12, false, std::nullopt},
        // limits, also for digit runs too long for a double
        {"20", 0.1, 16, false, 16},
        {"0", 0.1, 16, false, 0.1},
        {nines, -12, 12, false, 12},
        {"-" + nines, -12, 12, false, -12},
        {"0." + std::string(400, '0') + "1", -12, 12, false, 0},
        {"3." + nines, -12, 12, false, 4},
    };
    for (const Case& c : cases) {
        std::optional<double> got = parseTypedValue(c.text, c.min, c.max, c.allowK);
        // The text is cut to 40 characters so the long digit runs stay readable in failure
        // messages.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << "[" << c.text.substr(0, 40) << "]";
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12) << "[" << c.text.substr(0, 40) << "]";
        }
    }
}

struct SendTypedValue : EditorTest {
    TypedCaptionControl* caption =
        attach(new TypedCaptionControl(IRECT(10, 10, 110, 30), kGain, IText(12), IText(12)));
    RingKnobControl* knob = attach(new RingKnobControl(IRECT(10, 40, 60, 90), kGain));
    RingKnobControl* shapeKnob = attach(new RingKnobControl(IRECT(70, 40, 120, 90), kShape));
};

TEST_F(SendTypedValue, IsOneGestureAndEveryBoundControlShowsTheValueTaken) {
    ui->Render();
    // −12.5 is limited to −12, the bottom of the gain range, so every kGain control reads a
    // normalised value of 0 and the knob is marked for redraw.
    ASSERT_TRUE(sendTypedValue(*caption, kGain, "  -12.5 dB", false));
    EXPECT_EQ(host.events, (Log{"begin 0", "value 0", "end 0"}));
    EXPECT_EQ(value(kGain), -12.0) << "limited to the range";
    EXPECT_EQ(caption->GetValue(), 0.0);
    EXPECT_EQ(knob->GetValue(), 0.0);
    EXPECT_TRUE(knob->IsDirty());
    EXPECT_EQ(shapeKnob->GetValue(), 0.0) << "a control on another parameter is left alone";

    // A stepped parameter takes the nearest step; the host and the knob see the snapped value.
    host.events.clear();
    // The shape parameter snaps 1.6 to 2, its top step, so the host receives the normalised value
    // 1.0.
    ASSERT_TRUE(sendTypedValue(*caption, kShape, "1.6", false));
    EXPECT_EQ(host.events, (Log{"begin 2", "value 2", "end 2"}));
    EXPECT_EQ(value(kShape), 2.0);
    EXPECT_EQ(host.values.back(), 1.0);
    EXPECT_EQ(shapeKnob->GetValue(), 1.0);
}

TEST_F(SendTypedValue, SendsNothingWithoutANumberOrAParameter) {
    host.GetParam(kGain)->Set(3.0);
    knob->SetValue(normalized(kGain, 3.0));
    struct Case {
        const char* what;
        int paramIdx;
        const char* text;
    };
    // In every case, nothing may reach the host and both the stored value 3 and the knob position
    // must stay as they were.
    for (Case c :
         {Case{"null text", kGain, nullptr}, Case{"no digits", kGain, "dB"}, Case{"lone sign", kGain, "-"},
          Case{"empty", kGain, ""}, Case{"negative index", -1, "4"}, Case{"no such parameter", 99, "4"}}) {
        EXPECT_FALSE(sendTypedValue(*caption, c.paramIdx, c.text, false)) << c.what;
        EXPECT_TRUE(host.events.empty()) << c.what;
        EXPECT_EQ(value(kGain), 3.0) << c.what;
        EXPECT_DOUBLE_EQ(knob->GetValue(), normalized(kGain, 3.0)) << c.what;
    }
    // Never attached, so sendTypedValue finds no editor and no host to send to.
    TypedCaptionControl loose(IRECT(0, 0, 10, 10), kGain, IText(12), IText(12));
    EXPECT_FALSE(sendTypedValue(loose, kGain, "4", false)) << "a control outside any editor has no host";
}

}  // namespace
