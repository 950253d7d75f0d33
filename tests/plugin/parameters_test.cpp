/*
 * Checks the plug-in's twenty parameters against an expected table: name, type, default, range,
 * step, label, group, unit and shape. It also round-trips each parameter's normalisation. Further
 * tests read the display texts of the stepped parameters and of Duck, Output and Decay. Decay's
 * text depends on the current Model and Variant, so that test sets them first. The last test ties
 * the Model items to the editor's model keys and to the reverb variant table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin_fixture.hpp"
#include "reverb/note_tables.hpp"
#include "reverb/variant_table.hpp"

namespace {

using iplug::IParam;
using ombrithal::testing::makeOmbrithal;

// One expected parameter. The values are in the parameter's own units, exponential says whether
// its shape must be ShapeExp, and unit is compared as an int against Unit().
struct Row {
    int index;
    const char* name;
    IParam::EParamType type;
    double def, min, max, step;
    const char* label;
    bool exponential;
    int unit;
};

// Unit codes as ints, compared against the cast of Unit() below.
constexpr int kCustom = 21, kFrequency = 12;

// clang-format off
const Row kRows[] = {
    {kBypass, "Bypass", IParam::kTypeBool, 0, 0, 1, 1, "", false, kCustom},
    {kModel, "Model", IParam::kTypeEnum, 0, 0, 3, 1, "", false, kCustom},
    {kVariant, "Variant", IParam::kTypeInt, 1, 1, 3, 1, "", false, kCustom},
    {kMix, "Mix", IParam::kTypeDouble, 100, 0, 100, 0.1, "%", false, kCustom},
    {kDecay, "Decay", IParam::kTypeDouble, 1, 0.04, 25, 0.001, "", true, kCustom},
    {kPreDelay, "Pre-delay", IParam::kTypeDouble, 0, 0, 250, 0.1, "ms", false, kCustom},
    {kSync, "Sync", IParam::kTypeBool, 0, 0, 1, 1, "", false, kCustom},
    {kPreDelayNote, "Pre-delay note", IParam::kTypeEnum, 0, 0, 11, 1, "", false, kCustom},
    {kLowFreq, "Low freq", IParam::kTypeDouble, 200, 20, 1000, 1, "Hz", true, kFrequency},
    {kLowGain, "Low gain", IParam::kTypeDouble, 0, -12, 12, 0.1, "dB", false, kCustom},
    {kMidFreq, "Mid freq", IParam::kTypeDouble, 1000, 100, 10000, 1, "Hz", true, kFrequency},
    {kMidGain, "Mid gain", IParam::kTypeDouble, 0, -12, 12, 0.1, "dB", false, kCustom},
    {kMidQ, "Mid Q", IParam::kTypeDouble, 1, 0.3, 6, 0.01, "", true, kCustom},
    {kHighFreq, "High freq", IParam::kTypeDouble, 5000, 1000, 20000, 1, "Hz", true, kFrequency},
    {kHighGain, "High gain", IParam::kTypeDouble, 0, -12, 12, 0.1, "dB", false, kCustom},
    {kWidth, "Width", IParam::kTypeDouble, 0, -100, 100, 1, "", false, kCustom},
    {kDuck, "Duck", IParam::kTypeDouble, 0, 0, 24, 0.1, "dB", false, kCustom},
    {kDuckRelease, "Duck release", IParam::kTypeDouble, 400, 50, 2000, 1, "ms", true, kCustom},
    {kDecayNote, "Decay note", IParam::kTypeEnum, 7, 0, 13, 1, "", false, kCustom},
    {kOutput, "Output", IParam::kTypeDouble, 0, -24, 24, 0.1, "", false, kCustom},
};
// clang-format on

TEST(Parameters, TwentyInIndexOrderWithTheirRangesShapesAndUnits) {
    auto plug = makeOmbrithal();
    ASSERT_EQ(plug->NParams(), 20);
    // The table must hold exactly twenty rows, so a parameter added without a row fails here.
    ASSERT_EQ(std::size(kRows), 20u);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const IParam* p = plug->GetParam(r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->GetName(), r.name);
        EXPECT_EQ(p->Type(), r.type);
        EXPECT_EQ(p->GetDefault(), r.def);
        // A fresh plug-in must hold its defaults as current values too.
        EXPECT_EQ(p->Value(), r.def);
        EXPECT_EQ(p->GetMin(), r.min);
        EXPECT_EQ(p->GetMax(), r.max);
        EXPECT_EQ(p->GetStep(), r.step);
        EXPECT_STREQ(p->GetLabel(), r.label);
        EXPECT_STREQ(p->GetGroup(), "");
        EXPECT_EQ(static_cast<int>(p->Unit()), r.unit);
        // Every type other than double must be stepped.
        EXPECT_EQ(p->GetStepped(), r.type != IParam::kTypeDouble);
        // The shape is identified by dynamic_cast to ShapeExp; any other shape counts as not
        // exponential.
        EXPECT_EQ(dynamic_cast<const IParam::ShapeExp*>(&p->GetShape()) != nullptr, r.exponential);
        // The shape's round trip: ends, default, and the middle of the range where the shapes differ.
        EXPECT_EQ(p->ToNormalized(r.min), 0.0);
        EXPECT_EQ(p->ToNormalized(r.max), 1.0);
        // The tolerance is relative to the default but at least 1e-9; for example, Mid freq's
        // default of 1000 allows 1e-6.
        EXPECT_NEAR(p->FromNormalized(p->ToNormalized(r.def)), r.def, 1e-9 * std::max(1.0, std::fabs(r.def)));
        // The exponential middle is the geometric mean and the linear middle the arithmetic one.
        // For example, Low freq gives sqrt(20 * 1000) ≈ 141.42 and Mix gives 50; each must
        // normalise to 0.5.
        const double middle = r.exponential ? std::sqrt(r.min * r.max) : (r.min + r.max) / 2;
        // Stepped parameters are skipped here.
        if (!p->GetStepped()) {
            EXPECT_NEAR(p->ToNormalized(middle), 0.5, 1e-12);
        }
    }
}

TEST(Parameters, DisplayTextsOfTheSteppedParameters) {
    auto plug = makeOmbrithal();
    // Formats a value through the parameter's display without setting it.
    auto text = [&](int idx, double v) { return plug->GetParam(idx)->GetDisplayString(v); };
    EXPECT_EQ(text(kBypass, 0), "off");
    EXPECT_EQ(text(kBypass, 1), "on");
    EXPECT_EQ(text(kSync, 1), "on");
    const char* models[] = {"Plate", "Hall", "Room", "Special"};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(text(kModel, m), models[m]);
    const char* preDelay[] = {"0 ms",  "1/64", "1/32T", "1/32", "1/16T", "1/16",
                              "1/16.", "1/8T", "1/8",   "1/8.", "1/4T",  "1/4"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(text(kPreDelayNote, i), preDelay[i]) << i;
    const char* decay[] = {"1/8T", "1/8",  "1/8.",    "1/4T",  "1/4",    "1/4.",   "1/2T",
                           "1/2",  "1/2.", "1 bar T", "1 bar", "1 bar.", "2 bars", "4 bars"};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(text(kDecayNote, i), decay[i]) << i;
    // The defaults from the table (Decay note 7, Pre-delay note 0) read back as "1/2" and "0 ms".
    EXPECT_EQ(plug->GetParam(kDecayNote)->GetDisplayString(plug->GetParam(kDecayNote)->Value()), "1/2");
    EXPECT_EQ(plug->GetParam(kPreDelayNote)->GetDisplayString(plug->GetParam(kPreDelayNote)->Value()),
              "0 ms");
}

TEST(Parameters, DuckShowsOffOnlyAtZero) {
    auto plug = makeOmbrithal();
    // Only exactly zero shows "Off"; 0.1 shows as a bare number without the dB label.
    EXPECT_EQ(plug->GetParam(kDuck)->GetDisplayString(0.0), "Off");
    EXPECT_EQ(plug->GetParam(kDuck)->GetDisplayString(0.1), "0.1");
}

TEST(Parameters, OutputText) {
    auto plug = makeOmbrithal();
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.04, "0.0 dB"}, {-0.04, "0.0 dB"},   {0.0, "0.0 dB"}, {0.05, "+0.1 dB"},
                 {3, "+3.0 dB"},   {-12.5, "-12.5 dB"}, {24, "+24.0 dB"}};
    for (const auto& c : cases)
        EXPECT_EQ(plug->GetParam(kOutput)->GetDisplayString(c.value), c.text) << c.value;
}

TEST(Parameters, DecayShowsSecondsAtOneKilohertzWithinTheClamp) {
    auto plug = makeOmbrithal();
    EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(1.0), "1.73 s");  // Plate 1 as designed
    // Every row: the smallest and the largest Decay show the clamp's 0.1 s and 16 s.
    const struct {
        int model, variant;
    } rows[] = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}};
    for (const auto& r : rows) {
        plug->GetParam(kModel)->Set(r.model);
        plug->GetParam(kVariant)->Set(r.variant);
        // 0.04 and 25 are Decay's min and max, and for every pair they read as the clamp's ends.
        EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(0.04), "0.10 s") << r.model << r.variant;
        EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(25.0), "16.00 s") << r.model << r.variant;
    }
    plug->GetParam(kModel)->Set(1);  // Hall 1: 1.1379 s as designed
    plug->GetParam(kVariant)->Set(1);
    EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(1.0), "1.14 s");
    plug->GetParam(kModel)->Set(2);  // Room 1
    EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(1.0), "0.73 s");
    plug->GetParam(kModel)->Set(0);  // Plate 2, then Plate 3: the Variant counts too
    plug->GetParam(kVariant)->Set(2);
    EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(1.0), "2.03 s");
    plug->GetParam(kVariant)->Set(3);
    // At Decay 2, Plate 3 shows 3.19 s.
    EXPECT_EQ(plug->GetParam(kDecay)->GetDisplayString(2.0), "3.19 s");
}

TEST(Parameters, TheModelItemsAreTheEditorsModelKeys) {
    // Comparing addresses shows that kModels is the editor's own array, not a copy of it.
    EXPECT_EQ(&Ombrithal::kModels, &ombrithal::controls::kModelKeys);
    for (const char* key : Ombrithal::kModels) {
        bool found = false;
        // Each key must match some row's modelKey; |= keeps found true once any row matches.
        for (const auto& row : ombrithal::dsp::kReverbVariants) found |= std::string(row.modelKey) == key;
        EXPECT_TRUE(found) << key;
    }
}

}  // namespace
