#include "plugin/pre_delay.hpp"

#include <algorithm>
#include <cmath>

namespace ombrithal::plugin {

void PreDelay::prepare(double sampleRate) {
    preDelayRate = sampleRate;
    preDelayLine.assign(static_cast<std::size_t>(std::ceil(sampleRate)) + 2, 0.0);
    preDelayWrite = preDelayTap = preDelayTarget = preDelayPrevious = 0;
    preDelayFade = 0;
    preDelayFadeLength = std::max(1, static_cast<int>(std::lround(kFadeSeconds * sampleRate)));
    preDelayMs = std::numeric_limits<double>::quiet_NaN();
}

void PreDelay::setTargetMs(double ms) {
    if (preDelayLine.empty() || ms == preDelayMs) return;  // the same value gives the same target
    preDelayMs = ms;
    const double clamped = std::isfinite(ms) ? std::clamp(ms, 0.0, kLongestMs) : 0.0;
    const auto samples = static_cast<std::uint64_t>(std::lround(clamped * 0.001 * preDelayRate));
    preDelayTarget = std::min<std::uint64_t>(samples, preDelayLine.size() - 2);
}

namespace {

// The slot `delay` samples before `write`; delays never exceed the line (no division on the audio thread).
inline std::uint64_t behind(std::uint64_t write, std::uint64_t delay, std::uint64_t length) {
    return write >= delay ? write - delay : write + length - delay;
}

}  // namespace

void PreDelay::process(const double* in, double* out, int n) {
    if (preDelayLine.empty()) {
        if (out != in) std::copy(in, in + std::max(n, 0), out);
        return;
    }
    double* line = preDelayLine.data();
    const std::uint64_t length = preDelayLine.size();
    std::uint64_t w = preDelayWrite;
    int i = 0;
    while (i < n) {
        if (preDelayFade == 0 && preDelayTarget == preDelayTap) {
            // A steady tap: whole runs copied in, then out. A run stops at the end of the line and is never
            // longer than length - tap, so it overwrites no slot it still has to read.
            const std::uint64_t tap = preDelayTap;
            const auto run =
                static_cast<int>(std::min({static_cast<std::uint64_t>(n - i), length - w, length - tap}));
            std::copy(in + i, in + i + run, line + w);
            if (tap > 0 || out != in) {
                const std::uint64_t r = behind(w, tap, length);
                const auto first = static_cast<int>(std::min<std::uint64_t>(run, length - r));
                std::copy(line + r, line + r + first, out + i);
                std::copy(line, line + (run - first), out + i + first);
            }
            w += static_cast<std::uint64_t>(run);
            if (w == length) w = 0;
            i += run;
            continue;
        }
        line[w] = in[i];
        if (preDelayFade == 0) {
            preDelayPrevious = preDelayTap;
            preDelayTap = preDelayTarget;
            preDelayFade = preDelayFadeLength;
        }
        const double fresh = line[behind(w, preDelayTap, length)];
        const double f = static_cast<double>(preDelayFade) / static_cast<double>(preDelayFadeLength);
        out[i] = (1.0 - f) * fresh + f * line[behind(w, preDelayPrevious, length)];
        --preDelayFade;
        if (++w == length) w = 0;
        ++i;
    }
    preDelayWrite = w;
}

}  // namespace ombrithal::plugin
