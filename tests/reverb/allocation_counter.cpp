/*
 * Replaces the program's global operator new and delete so that every allocation and free passes
 * through allocate and release. These count into process-wide atomic counters only while the
 * calling thread's armed flag is set, which an AudioThreadAllocations object does from
 * construction to destruction. Other threads keep allocating normally and are never counted.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Thread-local, so a scope on one thread leaves other threads' allocations uncounted.
thread_local bool armed = false;
std::atomic<std::uint64_t> allocationCount{0};
std::atomic<std::uint64_t> freeCount{0};

void* allocate(std::size_t size, std::size_t alignment) {
    if (armed) allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing operators below would report as bad_alloc.
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment: 100 bytes at alignment 64
    // becomes (100 + 63) / 64 × 64 = 128. Plain new passes 0, which always takes malloc.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    return p;
}

void release(void* p) {
    if (!p) return;
    // A null pointer is not counted as a free.
    if (armed) freeCount.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace ombrithal::testing {

AudioThreadAllocations::AudioThreadAllocations() { armed = true; }
AudioThreadAllocations::~AudioThreadAllocations() { armed = false; }
std::uint64_t AudioThreadAllocations::allocations() {
    return allocationCount.load(std::memory_order_relaxed);
}
std::uint64_t AudioThreadAllocations::frees() { return freeCount.load(std::memory_order_relaxed); }

}  // namespace ombrithal::testing

void* operator new(std::size_t size) {
    if (void* p = allocate(size, 0)) return p;
    // A null result from malloc or aligned_alloc becomes bad_alloc, as the throwing forms must.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand a null result straight back.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
// Every delete form ends in free, which takes memory from both malloc and aligned_alloc, so size
// and alignment can be ignored.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
