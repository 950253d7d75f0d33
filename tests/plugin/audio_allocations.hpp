#pragma once

#include <cstdint>

namespace ombrithal::testing {

// The test program's global allocator, watched on the thread that arms it: counts its allocations and can
// make the n-th one fail with std::bad_alloc. Other threads (the engine's) are never counted or failed.
class ThreadAllocations {
  public:
    // failAfter: allocations allowed before one throws; -1 lets every one through.
    explicit ThreadAllocations(long failAfter = -1);
    ~ThreadAllocations();
    ThreadAllocations(const ThreadAllocations&) = delete;
    ThreadAllocations& operator=(const ThreadAllocations&) = delete;

    std::uint64_t count() const;
};

}  // namespace ombrithal::testing
