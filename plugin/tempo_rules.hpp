#pragma once

// How Sync turns note values into times at the host's tempo and time signature. The audio path, the reverb
// requests and the editor's panel all use these, so what is shown is what plays.

#include <algorithm>
#include <cmath>

#include "plugin/pre_delay.hpp"
#include "reverb/note_tables.hpp"

namespace ombrithal::plugin {

inline constexpr double kSyncFallbackTempo = 120.0;      // when the host reports 1 bpm or less
inline constexpr double kSyncFallbackBeatsPerBar = 4.0;  // when the time signature has a part below 1

// The tempo Sync counts with, in beats per minute.
inline double syncTempo(double hostTempo) { return hostTempo > 1.0 ? hostTempo : kSyncFallbackTempo; }

// Quarter-note beats in one bar of the host's time signature.
inline double syncBeatsPerBar(int numerator, int denominator) {
    return numerator >= 1 && denominator >= 1
               ? 4.0 * static_cast<double>(numerator) / static_cast<double>(denominator)
               : kSyncFallbackBeatsPerBar;
}

// A note parameter's value as a row of its table: truncated toward zero, then limited (in double, so no
// out-of-range conversion).
inline int noteRow(double noteValue, int rows) {
    return static_cast<int>(std::clamp(std::trunc(noteValue), 0.0, static_cast<double>(rows - 1)));
}

// Seconds of the Decay note value at the host's tempo and time signature.
inline double syncedDecaySeconds(double noteValue, double hostTempo, int numerator, int denominator) {
    const auto& note = dsp::kDecayNotes[static_cast<std::size_t>(noteRow(noteValue, dsp::kDecayNoteCount))];
    return (note.beats + note.bars * syncBeatsPerBar(numerator, denominator)) * 60.0 / syncTempo(hostTempo);
}

// Milliseconds of the Pre-delay note value at the host's tempo, at most a second.
inline double syncedPreDelayMs(double noteValue, double hostTempo) {
    const auto& note =
        dsp::kPreDelayNotes[static_cast<std::size_t>(noteRow(noteValue, dsp::kPreDelayNoteCount))];
    return std::min(note.beats * 60000.0 / syncTempo(hostTempo), PreDelay::kLongestMs);
}

}  // namespace ombrithal::plugin
