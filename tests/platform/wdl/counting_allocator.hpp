#pragma once

// Counts heap allocations made by the current thread while armed. Including this header in one source file of
// a test program replaces the global allocation functions of that program.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace ombrithal::testing {

inline thread_local bool allocationsCounted = false;
inline thread_local long allocationCount = 0;

// Arms counting for its lifetime on this thread.
class CountAllocations {
  public:
    CountAllocations() {
        allocationCount = 0;
        allocationsCounted = true;
    }
    ~CountAllocations() { allocationsCounted = false; }
    long count() const { return allocationCount; }
};

}  // namespace ombrithal::testing

inline void* countedAllocate(std::size_t size, std::size_t alignment) {
    if (ombrithal::testing::allocationsCounted) ++ombrithal::testing::allocationCount;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size) { return countedAllocate(size, 0); }
void* operator new[](std::size_t size) { return countedAllocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocate(size, std::size_t(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
