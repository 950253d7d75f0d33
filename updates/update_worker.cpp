#include "updates/update_worker.hpp"

#include <algorithm>
#include <random>

#include "updates/random_word.hpp"

namespace corvandell::updates {

UpdateWorker::Timing UpdateWorker::standardTiming() {
    Timing timing;
    timing.now = [] { return Clock::now(); };
    timing.waitUntil = [](std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                          Clock::time_point deadline) { wake.wait_until(lock, deadline); };
    timing.spread = [] {
        // Without the random source, the clock still spreads instances that start together a little.
        const auto seed =
            randomWord().value_or(static_cast<std::uint32_t>(Clock::now().time_since_epoch().count()));
        std::mt19937 generator(seed);
        return std::uniform_int_distribution<int>(0, static_cast<int>(kSpread.count()))(generator);
    };
    return timing;
}

UpdateWorker::~UpdateWorker() { stop(); }

void UpdateWorker::start(std::function<void()> work) {
    if (thread.joinable()) return;
    step = std::move(work);
    thread = std::thread([this] {
        try {
            run();
        } catch (...) {
            // Nothing may escape a thread: the host would go down with it.
        }
    });
}

void UpdateWorker::stop() {
    stopSource.request_stop();
    // A rest that looked before the stop is waiting once the lock is free: the notification reaches it.
    { const std::lock_guard lock(mutex); }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void UpdateWorker::run() {
    const int spread = std::clamp(timing.spread(), 0, static_cast<int>(kSpread.count()));
    if (!rest(kFirstDelay + std::chrono::milliseconds(spread))) return;
    auto last = timing.now() - kBackdate;
    for (;;) {
        if (timing.now() - last >= kInterval) {
            if (step) {
                try {
                    step();
                } catch (...) {
                    // A failed pass; the next one comes after the interval as usual.
                }
            }
            last = timing.now();
        }
        if (!rest(kPoll)) return;
    }
}

bool UpdateWorker::rest(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    const auto deadline = timing.now() + duration;
    // An early return that is not a stop waits again.
    while (!stopSource.stop_requested() && timing.now() < deadline) timing.waitUntil(wake, lock, deadline);
    return !stopSource.stop_requested();
}

}  // namespace corvandell::updates
