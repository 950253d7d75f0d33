#pragma once

#include <cstdint>
#include <vector>

#include "host/audio_unit_instance.hpp"
#include "tests/host/soak/soak_tally.hpp"
#include "tests/host/soak/stoppable_thread.hpp"

namespace ombrithal::soak {

// A saved class-info state with the plug-in's accent row replaced, so that restoring it asks an open editor
// to be laid out again. Unchanged when the state holds no chunk of the plug-in's.
std::vector<std::uint8_t> withAccent(const std::vector<std::uint8_t>& classInfo, std::uint32_t row);

// A host thread that restores two states in turn, one every half millisecond, for as long as the object
// lives, as a host loading a project or a preset does from a thread of its own, whatever the main thread is
// doing with the editor meanwhile.
class HostThreadRestores {
  public:
    HostThreadRestores(host::AudioUnitInstance& unit, std::vector<std::uint8_t> first,
                       std::vector<std::uint8_t> second, SoakTally& tally);
    HostThreadRestores(const HostThreadRestores&) = delete;
    HostThreadRestores& operator=(const HostThreadRestores&) = delete;

  private:
    void run(const std::atomic<bool>& stop);

    host::AudioUnitInstance& mUnit;
    const std::vector<std::uint8_t> mStates[2];
    SoakTally& mTally;
    StoppableThread mThread;  // last: it runs on the members above
};

}  // namespace ombrithal::soak
