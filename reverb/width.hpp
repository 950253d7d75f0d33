#pragma once

#include <array>

#include "reverb/biquad.hpp"

namespace corvandell::dsp {

// Stereo width on the mid/side picture: the side is scaled by 1 + amount, and positive amounts add a
// decorrelated, high-passed copy of the mid to the side. Gain and decorrelation glide per sample (50 ms).
// Audio thread only.
class Width {
  public:
    static constexpr int kStages = 4;
    static constexpr int kRingSize = 1024;  // power of two; the longest delay is one less
    static constexpr int kRingMask = kRingSize - 1;
    static constexpr int kDelaysAt48k[kStages] = {23, 53, 89, 131};
    static constexpr double kReferenceRate = 48000.0;
    static constexpr double kGlideSeconds = 0.05;
    static constexpr double kHighPassHz = 120.0;
    static constexpr float kDecorrelationPerAmount = 0.375f;
    static constexpr float kAllPassCoefficient = 0.5f;
    static constexpr float kSnap = 1e-6f;

    // Sets everything up for a sample rate, memories cleared and the glides at the current amount.
    void prepare(double sampleRate);
    // The glides at the current amount at once.
    void snapToAmount() {
        sideGain = 1.0f + amount;
        decorrelation = amount > 0.0f ? kDecorrelationPerAmount * amount : 0.0f;
    }

    // n frames of a stereo pair; outputs may be the inputs.
    template <typename T>
    void process(const T* const* inputs, T* const* outputs, int n);

    // Settled at no width: process would pass a pair in place as it is.
    bool passesThrough() const {
        return amount == 0.0f && sideGain == 1.0f && decorrelation == 0.0f && !decorrelatorOn;
    }

    // The decorrelated signal for one sample of mid; advances the all-pass chain and the high-pass.
    double built(double mid);

    double sampleRate = kReferenceRate;
    float amount = 0.0f;  // -1..1, written by the owner before each process
    float smoothing = 1.0f;
    float sideGain = 1.0f;  // 1 + the side factor
    float decorrelation = 0.0f;
    bool decorrelatorOn = false;
    BiquadCoefficients highPass;  // 120 Hz, after the all-pass chain
    BiquadState highPassState;
    int delays[kStages] = {23, 53, 89, 131};
    std::array<std::array<float, kRingSize>, kStages> rings{};
    int ringPosition = 0;

  private:
    void clearDecorrelator();

    // One float glide step. Near the target a small k makes the step round away to nothing long before the
    // snap distance is reached (at 48 kHz about 1.4e-4 short of 1 or 2), so a step that no longer moves also
    // snaps.
    static void glideTowards(float& value, float target, float k) {
        const float before = value;
        value += k * (target - value);
        if (value == before || (value - target <= kSnap && target - value <= kSnap)) value = target;
    }
};

template <typename T>
void Width::process(const T* const* inputs, T* const* outputs, int n) {
    const float a = amount;
    const float k = smoothing;
    const float gainTarget = 1.0f + a;
    const float decorrelationTarget = a > 0.0f ? kDecorrelationPerAmount * a : 0.0f;
    int i = 0;
    for (; i < n && (sideGain != gainTarget || decorrelation != decorrelationTarget); ++i) {
        const double L = static_cast<double>(inputs[0][i]);
        const double R = static_cast<double>(inputs[1][i]);
        double side = (L - R) * 0.5;
        const double mid = (L + R) * 0.5;

        glideTowards(sideGain, gainTarget, k);
        glideTowards(decorrelation, decorrelationTarget, k);

        const float sideFactor = sideGain - 1.0f;
        side = side * sideFactor;
        if (decorrelation > 0.0f) {
            if (!decorrelatorOn) {
                // Restarts from rest so no stale ring content leaks in.
                clearDecorrelator();
                decorrelatorOn = true;
            }
            side = side + decorrelation * built(mid);
        } else {
            decorrelatorOn = false;
        }
        outputs[0][i] = static_cast<T>(L + side);
        outputs[1][i] = static_cast<T>(R - side);
    }
    if (i >= n) return;

    // Settled: a glide step no longer moves either value, so they hold for the rest of the block.
    const T* const inL = inputs[0];
    const T* const inR = inputs[1];
    T* const outL = outputs[0];
    T* const outR = outputs[1];
    const double sideFactor = sideGain - 1.0f;
    if (decorrelation > 0.0f) {
        if (!decorrelatorOn) {
            clearDecorrelator();
            decorrelatorOn = true;
        }
        const double d = decorrelation;
        for (; i < n; ++i) {
            const double L = static_cast<double>(inL[i]);
            const double R = static_cast<double>(inR[i]);
            const double side = (L - R) * 0.5 * sideFactor + d * built((L + R) * 0.5);
            outL[i] = static_cast<T>(L + side);
            outR[i] = static_cast<T>(R - side);
        }
        return;
    }
    decorrelatorOn = false;
    // No side gain and no decorrelation: in place there is nothing to do.
    if (sideFactor == 0.0 && inL == outL && inR == outR) return;
    for (; i < n; ++i) {
        const double L = static_cast<double>(inL[i]);
        const double R = static_cast<double>(inR[i]);
        const double side = (L - R) * 0.5 * sideFactor;
        outL[i] = static_cast<T>(L + side);
        outR[i] = static_cast<T>(R - side);
    }
}

}  // namespace corvandell::dsp
