#pragma once

namespace ombrithal::testing {

// Threads of this process now. Under ThreadSanitizer its helper thread is started first, so counts taken
// before and after a test's first thread compare.
int threadCount();

// True when LeakSanitizer finds nothing leaked so far (always true without it).
bool noLeaks();

}  // namespace ombrithal::testing
