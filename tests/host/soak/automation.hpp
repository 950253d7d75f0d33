#pragma once

#include <cstdint>

#include "host/audio_unit_instance.hpp"
#include "tests/host/soak/parameter_values.hpp"
#include "tests/host/soak/soak_tally.hpp"
#include "tests/host/soak/stoppable_thread.hpp"

namespace ombrithal::soak {

// A host thread that automates parameters for as long as the object lives, whatever else the unit is doing:
// sets with good and bad values, and reads that must always find a value in range.
class Automation {
  public:
    Automation(host::AudioUnitInstance& unit, const ParameterValues& values, SoakTally& tally,
               std::uint64_t seed);
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

  private:
    void run(std::uint64_t seed, const std::atomic<bool>& stop);

    host::AudioUnitInstance& mUnit;
    const ParameterValues& mValues;
    SoakTally& mTally;
    StoppableThread mThread;  // last: it runs on the members above
};

}  // namespace ombrithal::soak
