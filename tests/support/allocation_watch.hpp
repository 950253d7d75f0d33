#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrithal::testing {

// Watches the test program's global allocator (linking ombrithal_test_allocations replaces operator new and
// delete). While a watch lives, allocations and frees are counted, on the thread that made it or on every
// thread, and the allocation after `failAfter` counted ones throws std::bad_alloc. Watches do not nest.
class AllocationWatch {
  public:
    enum class Threads { mine, every };

    explicit AllocationWatch(Threads threads = Threads::mine, long failAfter = -1);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::uint64_t allocations() const;
    std::uint64_t frees() const;
    // True once the planned failure has been thrown.
    bool failed() const;

  private:
    std::uint64_t allocationsBefore;
    std::uint64_t freesBefore;
};

// Counts over the whole run, for a watch made on another thread (the audio thread) and read on the test's.
std::uint64_t watchedAllocations();
std::uint64_t watchedFrees();

// Bytes the allocator holds for live allocations of every thread, and the most it held since resetHeapPeak()
// (benchmarks measure what a build holds with them).
std::size_t heapBytesInUse();
std::size_t heapPeakBytes();
void resetHeapPeak();

}  // namespace ombrithal::testing
