/*
 * Prepares the width stage for a sample rate and runs its decorrelator. prepare derives the
 * per-sample glide factor, a high-pass and the four all-pass delays scaled from their 48 kHz
 * lengths, then clears the rings and snaps the glides. built sends one mid sample through the four
 * all-pass stages, which share one ring position, and then through the high-pass.
 */
#include "reverb/width.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvandell::dsp {

void Width::prepare(double newSampleRate) {
    // A rate of zero or less falls back to 48000, so the divisions below stay finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : kReferenceRate;
    const double sr = sampleRate;
    // At 48 kHz this is 1 - exp(-1/2400), about 4.17e-4 per sample.
    smoothing = static_cast<float>(1.0 - std::exp(-1.0 / (kGlideSeconds * sr)));

    // Keeps the added side content out of the low end (Q = 1/sqrt(2)).
    const double f = std::min(0.49 * sr, kHighPassHz);
    const double w = 2.0 * std::numbers::pi * f / sr;
    const double alpha = std::sin(w) / 1.4142135623730951;
    const double cw = std::cos(w);
    const double a0 = 1.0 + alpha;
    highPass = {(1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0,
                (1.0 - alpha) / a0};

    for (int i = 0; i < kStages; ++i) {
        // At 44.1 kHz the 23-sample delay becomes round(21.13) = 21. The clamp to 1..1023 keeps
        // the read slot apart from the write slot and inside the ring.
        const long d = std::lround(kDelaysAt48k[i] * sr / kReferenceRate);
        delays[i] = static_cast<int>(std::clamp(d, 1L, static_cast<long>(kRingMask)));
    }

    clearDecorrelator();
    decorrelatorOn = false;

    snapToAmount();
}

void Width::clearDecorrelator() {
    for (auto& ring : rings) ring.fill(0.0f);
    ringPosition = 0;
    highPassState.reset();
}

double Width::built(double mid) {
    float x = static_cast<float>(mid);
    const int p = ringPosition;
    for (int i = 0; i < kStages; ++i) {
        auto& ring = rings[i];
        // The mask wraps a negative difference onto the ring, because its size is a power of two.
        // The read happens before the write to the same ring.
        const float r = ring[(p - delays[i]) & kRingMask];
        const float w = x + kAllPassCoefficient * r;
        ring[p] = w;
        x = r - kAllPassCoefficient * w;
    }
    // The shared position advances once per sample, after every stage has used it.
    ringPosition = (p + 1) & kRingMask;

    return highPassState.process(highPass, static_cast<double>(x));
}

}  // namespace corvandell::dsp
