#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace ombrithal::plugin {

// The pre-delay: a line of one second plus two samples and a tap that crossfades over 20 ms whenever the
// delay moves. A tap of 0 passes the sample just written. Audio thread only; prepare on the owner's (it
// allocates).
struct PreDelay {
    static constexpr double kLongestMs = 1000.0;
    static constexpr double kFadeSeconds = 0.02;

    // Sizes the line for a sample rate and clears it; no fade is running afterwards.
    void prepare(double sampleRate);
    // The delay to move to, in milliseconds (clamped to 0..1000). A move waits for a running fade to end.
    void setTargetMs(double ms);
    // The tap at the target at once, no fade: for the start of playback, while the line holds silence.
    void startAtTarget() {
        preDelayTap = preDelayPrevious = preDelayTarget;
        preDelayFade = 0;
    }
    // n samples through the line; `out` may be `in` (each sample is read before its output is written) but
    // must not overlap it otherwise. Copies when the line was never prepared.
    void process(const double* in, double* out, int n);

    std::vector<double> preDelayLine;
    std::uint64_t preDelayWrite = 0;     // slot of the next sample
    std::uint64_t preDelayTap = 0;       // delay in samples
    std::uint64_t preDelayTarget = 0;    // delay to move to
    std::uint64_t preDelayPrevious = 0;  // delay faded out during a move
    int preDelayFade = 0;                // samples left of the running fade
    int preDelayFadeLength = 1;
    double preDelayRate = 48000.0;
    double preDelayMs = std::numeric_limits<double>::quiet_NaN();  // the last value setTargetMs was given
};

}  // namespace ombrithal::plugin
