#pragma once

#include <memory>

#include "updates/update_worker.hpp"

namespace ombrithal::testing {

// Worker time for a real worker thread that need not wait: every wait ends at once at its deadline, so the
// first pass comes as soon as the thread runs and later ones follow one another. Only that thread reads or
// moves the clock.
inline corvandell::updates::UpdateWorker::Timing instantTiming() {
    using corvandell::updates::UpdateWorker;
    auto now = std::make_shared<UpdateWorker::Clock::time_point>();
    UpdateWorker::Timing timing;
    timing.now = [now] { return *now; };
    timing.waitUntil = [now](std::condition_variable&, std::unique_lock<std::mutex>&,
                             UpdateWorker::Clock::time_point deadline) { *now = deadline; };
    timing.spread = [] { return 0; };
    return timing;
}

}  // namespace ombrithal::testing
