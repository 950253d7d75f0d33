#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ombrithal::plugin {

// Lowers the wet signal while the input is loud and lets it back up after a hold. Inactive (unity gain, no
// state kept) while the depth is 0 and the gain has fully released. Audio thread only; prepare on the
// owner's.
struct Ducker {
    static constexpr double kPeakReleaseSeconds = 0.05;
    static constexpr double kEnvAttackSeconds = 0.002;
    static constexpr double kEnvReleaseSeconds = 3.0;
    static constexpr double kGainDownSeconds = 0.005;
    static constexpr double kHoldSeconds = 0.1;
    static constexpr double kFallbackRate = 48000.0;  // when the host gives no sample rate
    static constexpr double kMaxDepthDb = 24.0;
    static constexpr double kMinReleaseMs = 50.0;
    static constexpr double kMaxReleaseMs = 2000.0;
    static constexpr double kThreshold = 0.001;        // -60 dBFS
    static constexpr double kRelativeThreshold = 0.1;  // 20 dB below the slow envelope
    static constexpr double kZeroFloor = 1e-12;
    static constexpr double kSnapDb = -0.01;
    static constexpr double kDbToGain = 0.11512925464970228;  // ln 10 / 20

    // Coefficients for a sample rate and a cleared state; the next setDepthAndRelease recomputes gainUp.
    void prepare(double rate);
    // Once per block, from the Duck and Duck release parameters; an unchanged release costs a compare.
    void setDepthAndRelease(double duckDb, double releaseMsValue) {
        depthDb = std::clamp(std::isfinite(duckDb) ? duckDb : 0.0, 0.0, kMaxDepthDb);
        const double r = std::clamp(std::isfinite(releaseMsValue) ? releaseMsValue : kMinReleaseMs,
                                    kMinReleaseMs, kMaxReleaseMs);
        if (r != releaseMs) setRelease(r);
    }
    // The gain for one sample whose input level (largest absolute channel value) is `level`.
    double gain(double level);
    // Inactive: unity gain for every sample until the depth moves (then rest() has cleared the followers).
    bool idle() const { return depthDb <= 0.0 && gainDb == 0.0; }
    void rest() {
        holdCounter = 0;
        peak = env = 0.0;
    }

    // gainUp for a release time in ms.
    void setRelease(double ms);

    double sampleRate = kFallbackRate;
    double peakRelease = 0.0;
    double envAttack = 1.0;
    double envRelease = 0.0;
    double gainDown = 1.0;
    double gainUp = 1.0;
    double releaseMs = -1.0;
    double depthDb = 0.0;
    double peak = 0.0;
    double env = 0.0;
    double gainDb = 0.0;
    std::int64_t holdSamples = 0;
    std::int64_t holdCounter = 0;
};

}  // namespace ombrithal::plugin
