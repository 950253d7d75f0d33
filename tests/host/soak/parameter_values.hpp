#pragma once

#include <utility>
#include <vector>

#include "platform/audiounit/audio_unit.hpp"
#include "tests/host/soak/soak_random.hpp"

namespace ombrithal::soak {

// Values a host might send a parameter: good ones spread as its shape suggests, and bad ones (out of range,
// between steps, not a number, infinite).
struct ParameterValue {
    AudioUnitParameterValue value = 0.f;
    bool finite = true;  // the plug-in refuses the others
};

class ParameterValues {
  public:
    explicit ParameterValues(std::vector<AudioUnitParameterInfo> infos) : mInfos(std::move(infos)) {}

    int count() const { return static_cast<int>(mInfos.size()); }
    const AudioUnitParameterInfo& info(int id) const { return mInfos[static_cast<std::size_t>(id)]; }

    // A value for parameter id; badShare of them bad. Long reverbs are rare: each costs the render thread a
    // long build.
    ParameterValue next(Rng& rng, int id, double badShare) const;

    // A parameter's value as read back: finite and within its range.
    bool plausible(int id, AudioUnitParameterValue value) const;

  private:
    ParameterValue bad(Rng& rng, int id) const;

    std::vector<AudioUnitParameterInfo> mInfos;
};

}  // namespace ombrithal::soak
