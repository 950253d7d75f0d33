/*
 * Replaces the program's global new and delete with versions that count, and can make fail,
 * allocations made on a thread while a ThreadAllocations is alive there. The three thread_local
 * variables are that object's state: the constructor resets the count, sets the failure countdown
 * and arms; the destructor disarms. Throwing and nothrow forms share one routine, the nothrow form
 * turning the induced bad_alloc into nullptr. Every delete goes to free, matching malloc and
 * aligned_alloc.
 */
#include "audio_allocations.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local std::uint64_t counted = 0;
// -1 never fails; 0 makes the next counted allocation throw; n > 0 lets n more through first.
thread_local long failIn = -1;

void* allocate(std::size_t size, std::size_t alignment) {
    if (armed) {
        ++counted;
        // A failed allocation is still counted. With failAfter 2, allocations one and two succeed
        // as failIn goes 2, 1, 0, and the third is counted and throws.
        if (failIn == 0) throw std::bad_alloc();
        if (failIn > 0) --failIn;
    }
    // malloc(0) may return null, which allocateOrThrow would take for a failure.
    if (size == 0) size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

// Nothrow new must not throw, so the induced bad_alloc is caught and becomes nullptr.
void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace ombrithal::testing {

ThreadAllocations::ThreadAllocations(long failAfter) {
    counted = 0;
    failIn = failAfter;
    armed = true;
}

ThreadAllocations::~ThreadAllocations() {
    armed = false;
    failIn = -1;
}

std::uint64_t ThreadAllocations::count() const { return counted; }

}  // namespace ombrithal::testing

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
