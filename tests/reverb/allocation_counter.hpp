#pragma once

#include <cstdint>

namespace ombrithal::testing {

// Counts heap allocations and frees made by the calling thread while a scope is alive (through the global
// operator new and delete of the test program). Scopes do not nest.
class AudioThreadAllocations {
  public:
    AudioThreadAllocations();
    ~AudioThreadAllocations();
    AudioThreadAllocations(const AudioThreadAllocations&) = delete;
    AudioThreadAllocations& operator=(const AudioThreadAllocations&) = delete;

    // Allocations and frees on this thread so far while any scope was armed, over the whole process.
    static std::uint64_t allocations();
    static std::uint64_t frees();
};

}  // namespace ombrithal::testing
