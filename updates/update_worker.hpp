#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace corvandell::updates {

// A small thread that runs a step a few seconds after it starts and then every kInterval, measured on the
// steady clock from the end of the previous run, until it is stopped. A stop wakes it at once from any wait,
// and a running step learns of it through stopToken() to abandon what it waits for.
class UpdateWorker {
  public:
    using Clock = std::chrono::steady_clock;

    // Where the worker's time comes from. Tests replace it so that the schedule runs in virtual time.
    struct Timing {
        std::function<Clock::time_point()> now;
        // Waits on `wake` (with `lock` held) until notified or until `deadline`; may return early.
        std::function<void(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           Clock::time_point deadline)>
            waitUntil;
        // The first run's random delay beyond kFirstDelay, in ms from 0 to kSpread.
        std::function<int()> spread;
    };

    static constexpr std::chrono::milliseconds kFirstDelay{4000};
    static constexpr std::chrono::milliseconds kSpread{6000};  // both ends included
    static constexpr std::chrono::seconds kInterval{600};
    static constexpr std::chrono::milliseconds kPoll{5000};
    static constexpr std::chrono::seconds kBackdate{3600};  // makes the first pass due at once

    // The steady clock, real waits and a spread drawn from the system's random source.
    static Timing standardTiming();

    UpdateWorker() = default;
    ~UpdateWorker();
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    // Stores the step and starts the thread; a second call while it runs is ignored.
    void start(std::function<void()> step);
    // Asks a running step to give up, wakes the thread and joins it. Idempotent; does nothing more without
    // start.
    void stop();
    // Stopped by stop(); a step hands it to the work it may wait on (a fetch) so that closing never waits.
    std::stop_token stopToken() const { return stopSource.get_token(); }

    // The thread's body and its wait: false once stopping. Tests drive them on their own thread.
    void run();
    bool rest(std::chrono::milliseconds duration);

    std::function<void()> step;        // read only by the thread while it runs
    Timing timing = standardTiming();  // replace before start

  private:
    std::mutex mutex;  // orders a stop with the wait's look at it, so no wake-up is lost
    std::condition_variable wake;
    std::stop_source stopSource;
    std::thread thread;
};

}  // namespace corvandell::updates
