#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace ombrithal::soak {

// Every random choice of the soak comes from generators seeded from one number, so a run can be repeated
// (the threads' interleaving aside).
using Rng = std::mt19937_64;

inline double uniform(Rng& rng, double low, double high) {
    return low + (high - low) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

inline int uniformInt(Rng& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

inline bool chance(Rng& rng, double probability) { return uniform(rng, 0.0, 1.0) < probability; }

template <class Container>
const auto& pick(Rng& rng, const Container& items) {
    const auto n = static_cast<int>(std::size(items));
    return items[static_cast<std::size_t>(uniformInt(rng, 0, n - 1))];
}

// A seed for a generator of its own (a thread's), drawn from this one.
inline std::uint64_t childSeed(Rng& rng) { return rng(); }

}  // namespace ombrithal::soak
