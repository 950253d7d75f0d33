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
}

void PreDelay::setTargetMs(double ms) {
    if (preDelayLine.empty()) return;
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
        std::copy(in, in + std::max(n, 0), out);
        return;
    }
    double* line = preDelayLine.data();
    const std::uint64_t length = preDelayLine.size();
    std::uint64_t w = preDelayWrite;
    for (int i = 0; i < n; ++i) {
        line[w] = in[i];
        if (preDelayFade == 0) {
            if (preDelayTarget == preDelayTap) {
                out[i] = line[behind(w, preDelayTap, length)];
                if (++w == length) w = 0;
                continue;
            }
            preDelayPrevious = preDelayTap;
            preDelayTap = preDelayTarget;
            preDelayFade = preDelayFadeLength;
        }
        const double fresh = line[behind(w, preDelayTap, length)];
        const double f = static_cast<double>(preDelayFade) / static_cast<double>(preDelayFadeLength);
        out[i] = (1.0 - f) * fresh + f * line[behind(w, preDelayPrevious, length)];
        --preDelayFade;
        if (++w == length) w = 0;
    }
    preDelayWrite = w;
}

}  // namespace ombrithal::plugin
