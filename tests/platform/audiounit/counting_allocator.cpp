/*
 * Replaces the global operator new and delete so tests can count heap allocations while gCounting
 * is set. Every array and nothrow form forwards to the plain operator new, so each allocation is
 * counted once, whichever form made it. Every delete goes to free, which matches because every
 * allocation comes from malloc.
 */
#include "counting_allocator.hpp"

#include <cstdlib>
#include <new>

namespace ombrithal::testing {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace ombrithal::testing

void* operator new(std::size_t size) {
    if (ombrithal::testing::gCounting.load(std::memory_order_relaxed))
        ombrithal::testing::gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so operator new still returns a usable
    // non-null pointer.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow form turns the plain form's bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
