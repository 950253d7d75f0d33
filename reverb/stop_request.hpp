#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace ombrithal::dsp {

// Thrown out of a long computation whose owner asked it to stop; what it had made so far is dropped.
struct Abandoned {};

// Long loops look at the request at least once per this many samples (a millisecond or two of work).
inline constexpr std::size_t kStopCheckSamples = std::size_t{1} << 16;

// Lets the owner of a long computation (a voice build on the engine's render thread) stop it part-way: the
// computation calls check() between its steps and inside its long loops, which throws Abandoned once
// `asked` says so. A default one never stops.
class StopRequest {
  public:
    StopRequest() = default;
    explicit StopRequest(std::function<bool()> asked) : asked_(std::move(asked)) {}

    void check() const {
        if (asked_ && asked_()) throw Abandoned{};
    }

  private:
    std::function<bool()> asked_;
};

}  // namespace ombrithal::dsp
