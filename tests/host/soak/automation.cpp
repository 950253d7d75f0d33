/*
 * Runs a host-style automation loop on its own thread until the object is destroyed. The
 * constructor starts a StoppableThread whose body is run. Each turn picks a random parameter and
 * either reads it back or sets it to a value from ParameterValues::next, then pauses briefly. Each
 * outcome is checked against the status the plug-in must return and counted in the shared
 * SoakTally, which other soak threads update at the same time through atomic counters. The unit,
 * values and tally are held by reference, so the caller must keep them alive for the object's
 * lifetime.
 */
#include "tests/host/soak/automation.hpp"

#include <chrono>
#include <string>

namespace ombrithal::soak {

namespace {

// Passed to ParameterValues::next as badShare, so about 15% of sets carry a NaN, infinite,
// out-of-range or between-steps value.
constexpr double kBadShare = 0.15;
// Chance per turn of a read; the other 70% of turns are sets.
constexpr double kReadShare = 0.3;
constexpr int kLongestPauseMicros = 1500;  // between moves, as a hand or a lane moves

}  // namespace

// mThread is declared last, so the thread starts only after mUnit, mValues and mTally are bound.
// The seed is captured by value, so the running lambda never refers to the constructor's argument.
Automation::Automation(host::AudioUnitInstance& unit, const ParameterValues& values, SoakTally& tally,
                       std::uint64_t seed)
    : mUnit(unit),
      mValues(values),
      mTally(tally),
      mThread([this, seed](const std::atomic<bool>& stop) { run(seed, stop); }) {}

void Automation::run(std::uint64_t seed, const std::atomic<bool>& stop) {
    Rng rng(seed);
    while (!stop.load(std::memory_order_relaxed)) {
        // Draws from 0..count()-1, which needs at least one parameter. Soak::session returns
        // before building an Automation when there are none.
        const int id = uniformInt(rng, 0, mValues.count() - 1);
        const auto param = static_cast<AudioUnitParameterID>(id);
        if (chance(rng, kReadShare)) {
            AudioUnitParameterValue value = 0.f;
            const OSStatus status = mUnit.getParameter(param, value);
            // A read must succeed and land inside [minValue, maxValue], even right after a bad set
            // has been sent.
            if (status != noErr || !mValues.plausible(id, value))
                mTally.fail("parameter " + std::to_string(id) + " read " + std::to_string(value) +
                            " (status " + std::to_string(status) + ")");
            mTally.parameterGets.fetch_add(1, std::memory_order_relaxed);
        } else {
            const ParameterValue v = mValues.next(rng, id, kBadShare);
            const OSStatus status = mUnit.setParameter(param, v.value);
            // Only non-finite values must be refused with kAudio_ParamError. Any finite one, even
            // 1e38, must be accepted with noErr, while later reads must still be in range.
            if (status != (v.finite ? noErr : kAudio_ParamError))
                mTally.fail("setting parameter " + std::to_string(id) + " to " + std::to_string(v.value) +
                            " gave status " + std::to_string(status));
            mTally.parameterSets.fetch_add(1, std::memory_order_relaxed);
            // Accepted but out-of-range values are counted as bad as well.
            if (!v.finite || !mValues.plausible(id, v.value))
                mTally.badParameterSets.fetch_add(1, std::memory_order_relaxed);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(uniformInt(rng, 0, kLongestPauseMicros)));
    }
}

}  // namespace ombrithal::soak
