#pragma once

#include <cstddef>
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

}  // namespace ombrithal::testing
