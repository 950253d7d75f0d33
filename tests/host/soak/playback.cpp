/*
 * Plays the part of a host's audio thread on a StoppableThread started by the constructor. run
 * allocates per-channel buffers once, at maxFrames. It then loops until stopped: choose a block
 * length, fill the inputs from the current test signal, now and then schedule parameter events or
 * reset, render, and check every output sample with OutputCheck. Failures and per-block counts go
 * to the shared SoakTally as they happen. The checked-sample total and the loudest level are
 * handed over only once, after the loop ends.
 */
#include "tests/host/soak/playback.hpp"

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/host/soak/output_check.hpp"

namespace ombrithal::soak {

namespace {

// count is not a signal but the number of signals, used as the upper bound when drawing one.
enum class Signal { silence, noise, clicks, sine, fullScale, tiny, subnormal, count };

// A signal therefore lasts about 200 blocks on average before another is drawn.
constexpr double kSignalChange = 0.005;  // per block
constexpr double kFullBlocks = 0.7;      // share of blocks at the maximum frames
constexpr double kScheduleShare = 0.02;  // blocks preceded by scheduled parameter changes
// Chance that a scheduled event carries a bad value, higher than the automation thread's 15%.
constexpr double kBadScheduledShare = 0.2;
constexpr double kResetShare = 0.002;  // blocks preceded by a reset
// Also the size of the stack array that holds one batch.
constexpr int kMaxEvents = 3;

// phase lives in run and persists across calls and blocks, so the sine stays continuous. step is
// radians per sample. All channels draw from one generator and one phase in turn, so each channel
// continues the sine where the previous one stopped.
float sample(Signal signal, Rng& rng, double& phase, double step) {
    switch (signal) {
        case Signal::silence:
            return 0.f;
        case Signal::noise:
            return static_cast<float>(uniform(rng, -0.3, 0.3));
        case Signal::clicks:
            return chance(rng, 0.001) ? (chance(rng, 0.5) ? 0.9f : -0.9f) : 0.f;
        case Signal::sine:
            phase += step;
            return static_cast<float>(0.5 * std::sin(phase));
        case Signal::fullScale:
            return chance(rng, 0.5) ? 1.f : -1.f;
        case Signal::tiny:
            return static_cast<float>(uniform(rng, -1e-20, 1e-20));
        default:
            // 1e-40 is below float's smallest normal value (about 1.18e-38), so these inputs are
            // subnormal. The output must still contain none.
            return static_cast<float>(uniform(rng, -1e-40, 1e-40));  // subnormal floats
    }
}

}  // namespace

Playback::Playback(host::AudioUnitInstance& unit, const StreamSettings& stream, const ParameterValues& values,
                   SoakTally& tally, std::uint64_t seed)
    : mUnit(unit),
      mStream(stream),
      mValues(values),
      mTally(tally),
      mThread([this, seed](const std::atomic<bool>& stop) { run(seed, stop); }) {}

void Playback::run(std::uint64_t seed, const std::atomic<bool>& stop) {
    using Clock = std::chrono::steady_clock;
    Rng rng(seed);
    // The buffers are sized once for the largest block, and each render uses only the first frames
    // samples. The pointer vectors stay valid because in and out are never resized.
    const auto maxFrames = static_cast<std::size_t>(mStream.maxFrames);
    std::vector<std::vector<float>> in(static_cast<std::size_t>(mStream.inputs),
                                       std::vector<float>(maxFrames));
    std::vector<std::vector<float>> out(static_cast<std::size_t>(mStream.outputs),
                                        std::vector<float>(maxFrames));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (auto& c : in) inputs.push_back(c.data());
    for (auto& c : out) outputs.push_back(c.data());

    auto signal = static_cast<Signal>(uniformInt(rng, 0, static_cast<int>(Signal::count) - 1));
    double phase = 0.0;
    // Radians per sample for a tone between 40 Hz and 4 kHz. For example, 1000 Hz at 48000 Hz
    // gives about 0.131.
    const double step = 2.0 * std::numbers::pi * uniform(rng, 40.0, 4000.0) / mStream.rate;
    OutputCheck check;
    // In paced mode, due is when the next block should start. It begins at now.
    auto due = Clock::now();

    while (!stop.load(std::memory_order_relaxed)) {
        // 70% of blocks use the full maxFrames. The rest take any length from 1 to maxFrames, so
        // short and odd block lengths are rendered too.
        const auto frames = static_cast<std::uint32_t>(
            chance(rng, kFullBlocks) ? mStream.maxFrames
                                     : uniformInt(rng, 1, static_cast<int>(mStream.maxFrames)));
        if (chance(rng, kSignalChange))
            signal = static_cast<Signal>(uniformInt(rng, 0, static_cast<int>(Signal::count) - 1));
        for (auto& c : in)
            for (std::uint32_t i = 0; i < frames; ++i) c[i] = sample(signal, rng, phase, step);

        if (chance(rng, kScheduleShare)) {
            AudioUnitParameterEvent events[kMaxEvents];
            const int n = uniformInt(rng, 1, kMaxEvents);
            bool refused = false;
            for (int e = 0; e < n; ++e) {
                const int id = uniformInt(rng, 0, mValues.count() - 1);
                const ParameterValue v = mValues.next(rng, id, kBadScheduledShare);
                // A single non-finite value means the whole batch must be refused with
                // kAudio_ParamError.
                refused = refused || !v.finite;
                const bool ramped = chance(rng, 0.3);
                // Each event falls at a random frame inside this block. A ramp is given the
                // block's frame count as its last field, and an immediate event 0.
                events[e] = AudioUnitParameterEvent{
                    kAudioUnitScope_Global,
                    0,
                    static_cast<AudioUnitParameterID>(id),
                    ramped ? kParameterEvent_Ramped : kParameterEvent_Immediate,
                    static_cast<std::uint32_t>(uniformInt(rng, 0, static_cast<int>(frames) - 1)),
                    v.value,
                    ramped ? frames : 0u};
            }
            // Scheduled ahead of this block's render, with offsets inside it.
            const OSStatus status = mUnit.scheduleParameters(events, static_cast<std::uint32_t>(n));
            if (status != (refused ? kAudio_ParamError : noErr))
                mTally.fail("scheduling parameters gave status " + std::to_string(status));
            // Counted even when the batch was refused.
            mTally.scheduledEvents.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        }
        if (chance(rng, kResetShare)) {
            if (const OSStatus status = mUnit.reset(); status != noErr)
                mTally.fail("a reset between renders gave status " + std::to_string(status));
            mTally.resets.fetch_add(1, std::memory_order_relaxed);
        }

        // A failed render ends this playback. The session goes on without audio until reinitialise
        // builds a new Playback.
        if (const OSStatus status = mUnit.render(inputs, outputs, frames); status != noErr) {
            mTally.fail("render gave status " + std::to_string(status));
            break;
        }
        // The copy lets the failure be reported only on the first block that dirties the check.
        // After that the counts keep growing without further reports, so one fault does not flood
        // the tally.
        const OutputCheck before = check;
        for (auto& c : out) check.check(c.data(), frames);
        if (!check.clean() && before.clean())
            mTally.fail("output not clean at block " + std::to_string(mTally.blocks.load()) + ": " +
                        std::to_string(check.nonFinite) + " not finite, " + std::to_string(check.subnormal) +
                        " subnormal, " + std::to_string(check.tooLoud) + " above the sane level (" +
                        std::to_string(mStream.rate) + " Hz)");
        mTally.blocks.fetch_add(1, std::memory_order_relaxed);
        mTally.frames.fetch_add(frames, std::memory_order_relaxed);

        if (mStream.paced) {
            // Each block adds frames/rate seconds to due. For example, 512 frames at 48000 Hz adds
            // about 10.7 ms.
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(frames / mStream.rate));
            const auto now = Clock::now();
            if (due < now - std::chrono::seconds(1)) due = now;  // a slow build: catch up no further back
            // When due has already passed, sleep_until returns at once, so blocks run back to back
            // until the schedule is met again.
            std::this_thread::sleep_until(due);
        }
    }
    // The totals leave this thread only once, after the loop, so OutputCheck itself is touched by
    // this thread alone.
    mTally.outputSamples.fetch_add(check.samples, std::memory_order_relaxed);
    mTally.noteLoudest(check.loudest);
}

}  // namespace ombrithal::soak
