/*
 * Turns each sample's input level into a wet gain: a fast peak follower and a slow envelope spot
 * onsets, a hold counter keeps the duck, and a dB gain falls quickly and rises at the release
 * rate; prepare sets the per-rate coefficients.
 */
#include "plugin/ducker.hpp"

#include <algorithm>
#include <cmath>

namespace ombrithal::plugin {

void Ducker::prepare(double rate) {
    const double r = rate > 0.0 ? rate : kFallbackRate;
    sampleRate = r;
    peakRelease = std::exp(-1.0 / (kPeakReleaseSeconds * r));
    envAttack = 1.0 - std::exp(-1.0 / (kEnvAttackSeconds * r));
    envRelease = std::exp(-1.0 / (kEnvReleaseSeconds * r));
    gainDown = 1.0 - std::exp(-1.0 / (kGainDownSeconds * r));
    holdSamples = static_cast<std::int64_t>(kHoldSeconds * r);
    releaseMs = -1.0;  // forces gainUp at the next block
    holdCounter = 0;
    peak = env = 0.0;
    gainDb = 0.0;
}

void Ducker::setRelease(double ms) {
    releaseMs = ms;
    // After the release time the gap to 0 dB is down to e^-3, about 5%: at 48 kHz and 400 ms that
    // is 19200 samples, gainUp ≈ 0.000156.
    gainUp = 1.0 - std::exp(-3.0 / (ms / 1000.0 * sampleRate));
}

double Ducker::gain(double level) {
    if (idle()) {
        rest();
        return 1.0;
    }
    peak = level > peak ? level : peak * peakRelease;
    env = peak > env ? env + (peak - env) * envAttack : env * envRelease;
    if (peak < kZeroFloor) peak = 0.0;
    if (env < kZeroFloor) env = 0.0;

    double target = 0.0;
    if (depthDb > 0.0 && peak >= kThreshold && peak >= kRelativeThreshold * env) {
        holdCounter = holdSamples;
        target = -depthDb;
    } else if (holdCounter > 0) {
        // The last count already targets 0 dB: with 4800 hold samples, 4799 samples stay ducked
        // after the input drops.
        const bool holding = holdCounter > 1;
        --holdCounter;
        target = holding ? -depthDb : 0.0;
    }

    const double c = target < gainDb ? gainDown : gainUp;
    gainDb += (target - gainDb) * c;
    // Lands exactly on 0 dB so idle() can become true once the depth is 0.
    if (gainDb > kSnapDb && target == 0.0) gainDb = 0.0;
    return gainDb == 0.0 ? 1.0 : std::exp(gainDb * kDbToGain);
}

}  // namespace ombrithal::plugin
