#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ombrithal::testing {

// Threads of this process now. Under ThreadSanitizer its helper thread is started first, so counts taken
// before and after a test's first thread compare.
int threadCount();

// The thread count once it equals `expected`, or as it stands after 20 s: a joined thread leaves the
// process's task list a moment after its join returns.
int threadCountOnceSettledAt(int expected);

// Bytes the process holds allocated now, where a sanitizer's allocator counts them (every thread's, every
// library's); nothing in a plain build, whose allocator keeps a count per arena only.
std::optional<std::size_t> allocatedBytes();

// True when LeakSanitizer finds nothing leaked so far (always true without it).
bool noLeaks();

// Readies pagesFirstTouched: turns transparent huge pages off for the process and gives the allocator's free
// memory back to the system, so that from then on a page fault stands for one page on every machine and the
// buffers allocated next are fresh. False under a sanitizer, whose allocator brings the shadow of a whole
// allocation into use at once: there the counts say nothing of the stretches the code itself works in.
bool countFirstTouches();

// Pages the calling thread has brought into use so far: its minor page faults, each the first touch of a page
// of fresh memory (or of a sanitizer's shadow of it).
std::uint64_t pagesFirstTouched();

}  // namespace ombrithal::testing
