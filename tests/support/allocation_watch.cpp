/*
 * Replaces every global operator new and delete in the test program with allocate and release.
 * These count calls while a watch is active, can make one chosen allocation throw, and track the
 * bytes held, and their peak, across all threads. An AllocationWatch takes a snapshot of the
 * totals when it is built and arms counting for its own thread through a thread_local flag, or for
 * every thread through an atomic one. Its destructor clears both flags and cancels any planned
 * failure. All state is relaxed atomics shared by the whole process, so allocations() and frees()
 * report differences from the snapshot.
 */
#include "support/allocation_watch.hpp"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local bool watchedHere = false;
std::atomic<bool> watchedEverywhere{false};
std::atomic<std::uint64_t> allocationCount{0};
std::atomic<std::uint64_t> freeCount{0};
// -1 means no failure is planned; otherwise it is how many watched allocations still succeed
// before one throws.
std::atomic<long> failIn{-1};
std::atomic<bool> failureThrown{false};
std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> peakBytes{0};

bool watched() { return watchedHere || watchedEverywhere.load(std::memory_order_relaxed); }

void* allocate(std::size_t size, std::size_t alignment) {
    if (watched()) {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
        // The compare-exchange loop lets each watched allocation take a distinct value, so exactly
        // one of them sees 0. With failAfter 2, the first two see 2 and 1, the third sees 0 and
        // throws, and failIn is left at -1, so every later allocation succeeds.
        long left = failIn.load(std::memory_order_relaxed);
        while (left >= 0 && !failIn.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
        }
        // The throw comes before any memory is taken, so no bytes are counted for it.
        if (left == 0) {
            failureThrown.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
    }
    // malloc(0) may return null, which would be read as a failure below.
    if (size == 0) size = 1;
    // aligned_alloc needs a size that is a multiple of the alignment: 100 bytes at 64 rounds up to
    // 128. The plain forms pass 0 and take malloc.
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    // What the allocator really set aside, so that the free takes back exactly what was counted.
    const std::size_t bytes = malloc_usable_size(p);
    // Bytes are counted for every allocation, watched or not.
    const std::size_t now = bytesInUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    // Raises the peak only while `now` exceeds it; a concurrent thread that stored a larger peak
    // ends the loop.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

// Any exception, the planned failure included, becomes a null return; failureThrown stays set.
void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Frees are counted only while watched, on the thread doing the free, but the bytes are always
// taken back, so heapBytesInUse stays balanced.
void release(void* p) noexcept {
    if (p == nullptr) return;
    if (watched()) freeCount.fetch_add(1, std::memory_order_relaxed);
    bytesInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace ombrithal::testing {

AllocationWatch::AllocationWatch(Threads threads, long failAfter)
    : allocationsBefore(allocationCount.load(std::memory_order_relaxed)),
      freesBefore(freeCount.load(std::memory_order_relaxed)) {
    // Each watch starts with its own failure flag cleared.
    failureThrown.store(false, std::memory_order_relaxed);
    failIn.store(failAfter, std::memory_order_relaxed);
    if (threads == Threads::every)
        watchedEverywhere.store(true, std::memory_order_relaxed);
    else
        watchedHere = true;
}

AllocationWatch::~AllocationWatch() {
    watchedHere = false;
    watchedEverywhere.store(false, std::memory_order_relaxed);
    failIn.store(-1, std::memory_order_relaxed);
}

std::uint64_t AllocationWatch::allocations() const {
    return allocationCount.load(std::memory_order_relaxed) - allocationsBefore;
}

std::uint64_t AllocationWatch::frees() const { return freeCount.load(std::memory_order_relaxed) - freesBefore; }

bool AllocationWatch::failed() const { return failureThrown.load(std::memory_order_relaxed); }

// Whole-run totals, not relative to any snapshot.
std::uint64_t watchedAllocations() { return allocationCount.load(std::memory_order_relaxed); }
std::uint64_t watchedFrees() { return freeCount.load(std::memory_order_relaxed); }

std::size_t heapBytesInUse() { return bytesInUse.load(std::memory_order_relaxed); }
std::size_t heapPeakBytes() { return peakBytes.load(std::memory_order_relaxed); }
// The peak restarts from what is held now, so heapPeakBytes reports the highest level reached
// after this call.
void resetHeapPeak() { peakBytes.store(heapBytesInUse(), std::memory_order_relaxed); }

}  // namespace ombrithal::testing

// Every form is routed through allocate, and the forms without an alignment pass 0.
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, std::size_t(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size is ignored: release takes back what malloc_usable_size reports, matching what allocate
// counted.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
