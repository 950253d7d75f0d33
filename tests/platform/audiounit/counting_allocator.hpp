#pragma once

#include <atomic>

namespace ombrithal::testing {

// While gCounting is set, every operator new adds one to gAllocations.
extern std::atomic<bool> gCounting;
extern std::atomic<long> gAllocations;

}  // namespace ombrithal::testing
