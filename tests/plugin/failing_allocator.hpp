#pragma once

#include <atomic>

namespace ombrithal::testing {

// Counts allocations down from a number and makes the one that reaches 0 throw std::bad_alloc; -1 disarms.
// Only the test's own thread arms it.
extern std::atomic<long> gFailIn;

}  // namespace ombrithal::testing
