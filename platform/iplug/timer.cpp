#include "platform/iplug/timer.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace iplug {

struct TimerRegistry {
    std::mutex mutex;
    std::vector<Timer*> timers;
    uint64_t nextId = 1;
    bool running = false;  // main thread only
    int holds = 0;         // main thread only

    static TimerRegistry& get() {
        static TimerRegistry registry;
        return registry;
    }
};

std::unique_ptr<Timer> Timer::Create(ITimerFunction func, uint32_t intervalMs) {
    std::unique_ptr<Timer> timer(new Timer(std::move(func), intervalMs));
    auto& registry = TimerRegistry::get();
    std::lock_guard lock(registry.mutex);
    timer->mId = registry.nextId++;
    registry.timers.push_back(timer.get());
    return timer;
}

Timer::Timer(ITimerFunction func, uint32_t intervalMs)
    : mFunc(std::move(func)), mIntervalMs(intervalMs), mLastFired(Clock::now()) {}

Timer::~Timer() {
    auto& registry = TimerRegistry::get();
    std::lock_guard lock(registry.mutex);
    std::erase(registry.timers, this);
}

void Timer::Stop() { mStopped = true; }

int Timer::Count() {
    auto& registry = TimerRegistry::get();
    std::lock_guard lock(registry.mutex);
    return static_cast<int>(registry.timers.size());
}

void Timer::Hold(bool held) {
    auto& registry = TimerRegistry::get();
    registry.holds += held ? 1 : (registry.holds > 0 ? -1 : 0);
}

void Timer::RunDue(Clock::time_point now) {
    auto& registry = TimerRegistry::get();
    if (registry.running || registry.holds > 0) return;
    registry.running = true;
    // A callback may create or destroy timers (closing a plug-in from its own timer), so look the next timer
    // up afresh after every call, by id, rather than walking a list that may have changed.
    uint64_t after = 0;
    for (;;) {
        Timer* due = nullptr;
        {
            std::lock_guard lock(registry.mutex);
            uint64_t best = UINT64_MAX;
            for (Timer* t : registry.timers) {
                if (t->mId > after && t->mId < best && !t->mStopped &&
                    now - t->mLastFired >= std::chrono::milliseconds(t->mIntervalMs)) {
                    best = t->mId;
                    due = t;
                }
            }
            if (!due) break;
            after = due->mId;
            due->mLastFired = now;
        }
        if (due->mFunc) due->mFunc(*due);
    }
    registry.running = false;
}

}  // namespace iplug
