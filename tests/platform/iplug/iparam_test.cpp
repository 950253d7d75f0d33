/*
 * Tests how IParam maps plain values to the normalised 0..1 range and back, for both linear and
 * exponential shapes. It also covers how Set rounds stepped values and clamps values, and that
 * non-finite input is refused. It checks what each initialiser sets for kind, unit, label and
 * stepping. Display strings come from an exact display text, then a display function, then a
 * number formatted the same way in any process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "platform/iplug/iparam.hpp"
#include "platform/wdl/wdl_string.hpp"

namespace {

using iplug::IParam;

// One value on the parameter's range and the normalised position the shape must give it; what
// names the case.
struct ShapeCase {
    const char* what;
    bool exponential;
    double min, max, value, normalized;
};

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, MapsBothWaysAndBack) {
    const ShapeCase& c = GetParam();
    IParam p;
    if (c.exponential)
        p.InitDouble("p", c.min, c.min, c.max, 0.001, "", 0, "", IParam::ShapeExp{});
    else
        p.InitDouble("p", c.min, c.min, c.max, 0.001);
    // The tolerance on the value grows with its size, since the exponential cases reach 20000.
    EXPECT_NEAR(p.ToNormalized(c.value), c.normalized, 1e-12);
    EXPECT_NEAR(p.FromNormalized(c.normalized), c.value, 1e-9 * std::max(1.0, std::fabs(c.value)));
    // 0.0625 is exact in binary, so the loop visits all 17 points from 0 to 1 inclusive.
    for (double n = 0.0; n <= 1.0; n += 0.0625) EXPECT_NEAR(p.ToNormalized(p.FromNormalized(n)), n, 1e-12);
}

// On 20..20000 with the exponential shape, the geometric mean sqrt(400000), about 632.46, sits at
// exactly 0.5.
INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest,
                         ::testing::Values(ShapeCase{"linear middle", false, -12, 12, 0, 0.5},
                                           ShapeCase{"linear end", false, 0, 100, 100, 1.0},
                                           ShapeCase{"exp geometric middle", true, 20, 20000,
                                                     std::sqrt(20. * 20000.), 0.5},
                                           ShapeCase{"exp start", true, 0.04, 25, 0.04, 0.0},
                                           ShapeCase{"exp end", true, 50, 2000, 2000, 1.0}));

TEST(IParam, SteppedValuesRoundHalfAwayFromZeroThenClamp) {
    IParam p;
    p.InitInt("Variant", 1, 1, 3);
    // 2.5 rounds away from zero to 3, while 2.49 rounds to 2. 7 clamps to 3 and -4 clamps to 1.
    // Set still returns true for each clamped value.
    const struct { double in, out; } cases[] = {{1.5, 2}, {2.49, 2}, {2.5, 3}, {7, 3}, {-4, 1}, {0.5, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(p.Set(c.in));
        EXPECT_EQ(p.Value(), c.out) << c.in;
    }
    IParam e;
    // 14 items give the range 0..13, so 12.5 rounds to 13.
    e.InitEnum("e", 0, 14);
    EXPECT_EQ(e.Constrain(-0.5), 0.0);  // -1 after rounding, then clamped
    EXPECT_EQ(e.Constrain(12.5), 13.0);
}

TEST(IParam, UnsteppedValuesAreOnlyClamped) {
    IParam p;
    // The 0.1 step does not round an unstepped value: 33.333 is kept as given.
    p.InitDouble("Mix", 100, 0, 100, 0.1, "%");
    ASSERT_TRUE(p.Set(33.333));
    EXPECT_DOUBLE_EQ(p.Value(), 33.333);
    ASSERT_TRUE(p.Set(150));
    EXPECT_EQ(p.Value(), 100);
}

TEST(IParam, NonFiniteValuesAreRefusedAndChangeNothing) {
    IParam p;
    p.InitDouble("Mix", 40, 0, 100, 0.1);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        EXPECT_FALSE(p.Set(v));
        EXPECT_FALSE(p.SetNormalized(v));
        EXPECT_EQ(p.Value(), 40);
        // The mapping functions hand NaN back instead of clamping a non-finite input.
        EXPECT_TRUE(std::isnan(p.ToNormalized(v)));
        EXPECT_TRUE(std::isnan(p.FromNormalized(v)));
    }
}

TEST(IParam, InitialisersSetKindUnitLabelAndStepping) {
    IParam b, e, i, d, f;
    b.InitBool("Bypass", false);
    e.InitEnum("Model", 0, {"Plate", "Hall"});
    i.InitInt("Variant", 1, 1, 3);
    d.InitDouble("Mix", 100, 0, 100, 0.1, "%");
    f.InitFrequency("Low freq", 200, 20, 1000, 1);
    EXPECT_TRUE(b.GetStepped());
    EXPECT_TRUE(e.GetStepped());
    EXPECT_TRUE(i.GetStepped());
    EXPECT_FALSE(d.GetStepped());
    EXPECT_FALSE(f.GetStepped());
    // InitDouble with a unit label still reports the custom unit; only InitFrequency gives the
    // frequency unit, the Hz label and an exponential shape.
    EXPECT_EQ(d.Unit(), IParam::kUnitCustom);
    EXPECT_EQ(f.Unit(), IParam::kUnitFrequency);
    EXPECT_STREQ(f.GetLabel(), "Hz");
    EXPECT_NE(dynamic_cast<const IParam::ShapeExp*>(&f.GetShape()), nullptr);
    EXPECT_EQ(e.GetMax(), 1);
    EXPECT_STREQ(e.GetDisplayString(1).c_str(), "Hall");
    EXPECT_STREQ(b.GetDisplayString(0).c_str(), "off");
    EXPECT_STREQ(b.GetDisplayString(1).c_str(), "on");
}

TEST(IParam, DisplayTextMatchesItsValueExactlyElseTheNumber) {
    IParam duck;
    duck.InitDouble("Duck", 0, 0, 24, 0.1, "dB");
    // A display text matches only its exact value. 0.1 falls back to the number, and passing false
    // skips display texts altogether.
    duck.SetDisplayText(0., "Off");
    EXPECT_EQ(duck.GetDisplayString(0.), "Off");
    EXPECT_EQ(duck.GetDisplayString(0.1), "0.1");
    EXPECT_EQ(duck.GetDisplayString(0., false), "0.0");
    WDL_String text;
    duck.GetDisplay(text);
    EXPECT_STREQ(text.Get(), "Off");
}

TEST(IParam, DisplayFunctionIsUsedWhenNoTextMatches) {
    IParam p;
    p.InitDouble("Output", 0, -24, 24, 0.1, "", 0, "", IParam::ShapeLinear{}, IParam::kUnitCustom,
                 [](double v, WDL_String& t) { t.SetFormatted(32, "<%.1f>", v); });
    EXPECT_EQ(p.GetDisplayString(3), "<3.0>");
    WDL_String text;
    // On -24..24, 0.75 normalised is -24 + 0.75 × 48 = 12.
    p.GetDisplay(0.75, true, text);  // normalised
    EXPECT_STREQ(text.Get(), "<12.0>");
}

TEST(IParam, NumbersIgnoreTheProcessLocale) {
    IParam p;
    p.InitDouble("Mix", 12.5, 0, 100, 0.1);
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string shown = p.GetDisplayString(12.5);
    // The locale is restored before the check so that a failure does not leave the process with a
    // decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(shown, "12.5");
}

TEST(IParam, NegativeZeroShowsWithoutSign) {
    IParam p;
    p.InitDouble("Gain", 0, -12, 12, 0.1);
    EXPECT_EQ(p.GetDisplayString(-0.0), "0.0");
    // -0.04 rounds to one decimal as -0.0, shown without its sign, while -0.06 rounds to -0.1.
    EXPECT_EQ(p.GetDisplayString(-0.04), "0.0");
    EXPECT_EQ(p.GetDisplayString(-0.06), "-0.1");
}

}  // namespace
