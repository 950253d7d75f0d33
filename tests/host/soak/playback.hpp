#pragma once

#include <cstdint>

#include "host/audio_unit_instance.hpp"
#include "tests/host/soak/parameter_values.hpp"
#include "tests/host/soak/soak_tally.hpp"
#include "tests/host/soak/stoppable_thread.hpp"

namespace ombrithal::soak {

// The format a session plays in.
struct StreamSettings {
    int inputs = 2;
    int outputs = 2;
    double rate = 48000.0;
    std::uint32_t maxFrames = 512;
    bool paced = false;  // real time, as a sound card asks; otherwise as fast as the plug-in renders
};

// The host's audio thread, for as long as the object lives: renders blocks of varying length and signal,
// schedules parameter changes (bad values too) and resets between renders now and then, and checks every
// sample the plug-in returns.
class Playback {
  public:
    Playback(host::AudioUnitInstance& unit, const StreamSettings& stream, const ParameterValues& values,
             SoakTally& tally, std::uint64_t seed);
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

  private:
    void run(std::uint64_t seed, const std::atomic<bool>& stop);

    host::AudioUnitInstance& mUnit;
    const StreamSettings mStream;
    const ParameterValues& mValues;
    SoakTally& mTally;
    StoppableThread mThread;  // last: it runs on the members above
};

}  // namespace ombrithal::soak
