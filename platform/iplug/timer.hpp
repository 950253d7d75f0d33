#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace iplug {

// A repeating main-thread timer. Nothing runs by itself: the host's main loop (or a test) calls
// Timer::RunDue with its clock, and every timer whose interval has passed since it last fired fires once.
// Create, destroy and run timers on the main thread.
class Timer {
public:
    using Clock = std::chrono::steady_clock;
    using ITimerFunction = std::function<void(Timer&)>;

    static std::unique_ptr<Timer> Create(ITimerFunction func, uint32_t intervalMs);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void Stop();
    uint32_t GetInterval() const { return mIntervalMs; }

    // Fires every due timer of the process. A call made while timers are already firing (a modal loop inside
    // a timer callback) returns at once, so no timer callback ever runs inside another.
    static void RunDue(Clock::time_point now);
    // While held (a modal box is up), RunDue fires nothing. Holds nest.
    static void Hold(bool held);
    static int Count();

private:
    Timer(ITimerFunction func, uint32_t intervalMs);

    ITimerFunction mFunc;
    uint32_t mIntervalMs;
    Clock::time_point mLastFired;
    bool mStopped = false;
    uint64_t mId = 0;
    friend struct TimerRegistry;
};

}  // namespace iplug
