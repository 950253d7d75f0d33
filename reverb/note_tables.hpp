#pragma once

#include <array>

namespace ombrithal::dsp {

// A note value for a tempo-synced decay: its length is beats + bars x (quarter-note beats per bar).
struct DecayNote {
    const char* name;
    double beats;  // quarter-note beats
    double bars;   // bars under the host's time signature
};

// A note value for a tempo-synced pre-delay.
struct PreDelayNote {
    const char* name;
    double beats;  // quarter-note beats
};

inline constexpr int kDecayNoteCount = 14;
inline constexpr int kPreDelayNoteCount = 12;

// The names are also the display texts of the note parameters, in the same order.
inline constexpr std::array<DecayNote, kDecayNoteCount> kDecayNotes{{
    {"1/8T", 1.0 / 3, 0.0},
    {"1/8", 0.5, 0.0},
    {"1/8.", 0.75, 0.0},
    {"1/4T", 2.0 / 3, 0.0},
    {"1/4", 1.0, 0.0},
    {"1/4.", 1.5, 0.0},
    {"1/2T", 4.0 / 3, 0.0},
    {"1/2", 2.0, 0.0},
    {"1/2.", 3.0, 0.0},
    {"1 bar T", 0.0, 2.0 / 3},
    {"1 bar", 0.0, 1.0},
    {"1 bar.", 0.0, 1.5},
    {"2 bars", 0.0, 2.0},
    {"4 bars", 0.0, 4.0},
}};

inline constexpr std::array<PreDelayNote, kPreDelayNoteCount> kPreDelayNotes{{
    {"0 ms", 0.0},
    {"1/64", 0.0625},
    {"1/32T", 1.0 / 12},
    {"1/32", 0.125},
    {"1/16T", 1.0 / 6},
    {"1/16", 0.25},
    {"1/16.", 0.375},
    {"1/8T", 1.0 / 3},
    {"1/8", 0.5},
    {"1/8.", 0.75},
    {"1/4T", 2.0 / 3},
    {"1/4", 1.0},
}};

}  // namespace ombrithal::dsp
