/*
 * Checks the reverb's constant tables and the decay-scale clamp that uses them. The variant table
 * must list its ten rows grouped by model and numbered within each model. The octave decay values
 * repeat at the edges. Each note table must give a name with a beat or bar length.
 * `clampDecayScale` must hold the scaled decay between fixed bounds and settle non-finite or
 * crossed inputs in a set way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "reverb/decay_scale.hpp"
#include "reverb/note_tables.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {
namespace {

TEST(VariantTable, RowsAreGroupedByModelInOrder) {
    const char* expectedModel[kVariantCount] = {"Plate", "Plate", "Plate", "Hall", "Hall",
                                                "Hall",  "Room",  "Room",  "Room", "Special"};
    const int expectedNumber[kVariantCount] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    for (int row = 0; row < kVariantCount; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(kReverbVariants[row].modelKey), expectedModel[row]);
        EXPECT_EQ(kReverbVariants[row].number, expectedNumber[row]);
        // Only the last row, index 9, carries a display name; every other row's name is empty.
        EXPECT_EQ(std::string(kReverbVariants[row].displayName), row == 9 ? "Fresh air" : "");
    }
}

TEST(VariantTable, LowestOctaveRepeatsTheNextOne) {
    // Every row's lowest band copies the second band; only rows 0 and 9 are also checked for the
    // top band copying the one below it.
    for (const VariantRow& row : kReverbVariants) EXPECT_EQ(row.params.decay[0], row.params.decay[1]);
    EXPECT_EQ(kReverbVariants[0].params.decay[8], kReverbVariants[0].params.decay[7]);
    EXPECT_EQ(kReverbVariants[9].params.decay[8], kReverbVariants[9].params.decay[7]);
}

TEST(NoteTables, NamesAndLengths) {
    const char* decayNames[kDecayNoteCount] = {"1/8T",  "1/8",    "1/8.",   "1/4T",  "1/4",
                                               "1/4.",  "1/2T",   "1/2",    "1/2.",  "1 bar T",
                                               "1 bar", "1 bar.", "2 bars", "4 bars"};
    // Lengths are in beats for rows 0-8 and in bars for rows 9-13, so "1/8T" is 1/3 beat and "1
    // bar T" is 2/3 bar.
    const double decayLength[kDecayNoteCount] = {1.0 / 3, 0.5, 0.75,    2.0 / 3, 1,   1.5, 4.0 / 3,
                                                 2,       3,   2.0 / 3, 1,       1.5, 2,   4};
    for (int i = 0; i < kDecayNoteCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(kDecayNotes[i].name), decayNames[i]);
        // Rows 0-8 count beats, rows 9-13 count bars; the other field is zero.
        EXPECT_EQ(i < 9 ? kDecayNotes[i].beats : kDecayNotes[i].bars, decayLength[i]);
        EXPECT_EQ(i < 9 ? kDecayNotes[i].bars : kDecayNotes[i].beats, 0.0);
    }
    // Only three names are checked, at indices 0, 4 and 7.
    const char* preDelayNames[kPreDelayNoteCount] = {"0 ms", "1/16T", "1/8T"};
    EXPECT_EQ(std::string(kPreDelayNotes[0].name), preDelayNames[0]);
    EXPECT_EQ(std::string(kPreDelayNotes[4].name), preDelayNames[1]);
    EXPECT_EQ(std::string(kPreDelayNotes[7].name), preDelayNames[2]);
    const double preDelayBeats[kPreDelayNoteCount] = {0,     0.0625,  1.0 / 12, 0.125, 1.0 / 6, 0.25,
                                                      0.375, 1.0 / 3, 0.5,      0.75,  2.0 / 3, 1};
    for (int i = 0; i < kPreDelayNoteCount; ++i) EXPECT_EQ(kPreDelayNotes[i].beats, preDelayBeats[i]) << i;
    // These exact literals pin the stored thirds and twelfths bit for bit, beyond the computed
    // fractions compared above.
    EXPECT_EQ(kPreDelayNotes[2].beats, 0.08333333333333333);
    EXPECT_EQ(kDecayNotes[0].beats, 0.3333333333333333);
}

TEST(DecayScale, ClampTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double decay, scale, expected;
    };
    // The result is the scale bounded below by max(0.1/decay, 0.04) and above by min(16/decay,
    // 25). With decay 0.5 and scale 0.01, the lower bound is max(0.2, 0.04) = 0.2.
    const Case cases[] = {
        {1.7322, 1.0, 1.0},
        {1.7322, 0.04, 0.1 / 1.7322},   // 0.1 s of decay is the floor
        {1.7322, 25.0, 16.0 / 1.7322},  // 16 s is the ceiling
        {0.5, 0.01, 0.2},
        {0.5, 100.0, 25.0},    // the multiplier's own ceiling
        {100.0, 0.001, 0.04},  // multiplier floor
        {400.0, 1.0, 0.04},    // the bounds meet
        {0.001, 1.0, 100.0},   // bounds cross (lo 100, hi 25): the lower bound wins
        {1000.0, 0.02, 0.04},  // crossed the other way (lo 0.04, hi 0.016): lo wins, from below
        {1000.0, 1.0, 0.04},   // and from above
        {1000.0, 0.03, 0.04},  // and from between
        {1.7322, nan, 1.0},
        {1.7322, inf, 1.0},
        {1.7322, -inf, 1.0},
        {20.0, nan, 0.8},  // non-finite becomes 1, then the clamp applies
    };
    for (const Case& c : cases) {
        // The comparison is exact, so the bounds must be computed as these same quotients.
        EXPECT_EQ(clampDecayScale(c.decay, c.scale), c.expected) << c.decay << " " << c.scale;
    }
    // The row overloads take the decay from the row: 1.7322 for row 0 and 1.5962 for row 2.
    EXPECT_EQ(clampDecayScale(kReverbVariants[0], 0.04), 0.1 / 1.7322);
    EXPECT_EQ(largestDecayScale(kReverbVariants[2]), 16.0 / 1.5962);
    EXPECT_EQ(largestDecayScale(kReverbVariants[8]), 16.0 / 0.6551);
}

}  // namespace
}  // namespace ombrithal::dsp
