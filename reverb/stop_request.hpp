#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace ombrithal::dsp {

// Thrown out of a long computation whose owner asked it to stop; what it had made so far is dropped.
struct Abandoned {};

// Long loops look at the request at least once per this many samples: well under a millisecond of work, and
// of fresh memory first touched, which on some machines takes several milliseconds per megabyte.
inline constexpr std::size_t kStopCheckSamples = std::size_t{1} << 14;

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

// Runs body(from, to) over [0, n) a stretch of kStopCheckSamples at a time, in order, looking at `stop`
// before each stretch.
template <typename Body>
void inStretches(std::size_t n, const StopRequest& stop, Body&& body) {
    for (std::size_t from = 0; from < n; from += kStopCheckSamples) {
        stop.check();
        body(from, std::min(n, from + kStopCheckSamples));
    }
}

// buffer.assign(n, T{}) with a look at `stop` before each stretch of zeros: the memory is reserved at once
// but comes into use a stretch at a time.
template <typename T>
void assignInStretches(std::vector<T>& buffer, std::size_t n, const StopRequest& stop) {
    buffer.clear();
    buffer.reserve(n);
    inStretches(n, stop, [&buffer](std::size_t, std::size_t to) { buffer.resize(to); });
}

}  // namespace ombrithal::dsp
