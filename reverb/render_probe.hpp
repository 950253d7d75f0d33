#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ombrithal::reverb {

// Observation and control points on an engine's render thread, for tests and benchmarks. The audio thread
// never touches it. Install it with ReverbEngine::setProbe before prepare and keep it alive until the engine
// is shut down or destroyed.
struct RenderProbe {
    // Runs on the render thread at the start of every build (also the synchronous one in prepare). It may
    // block, to hold the render thread, or throw, to make the build fail.
    std::function<void(int variant, double scale, bool withPast)> beforeBuild;

    // Runs on the render thread in a build with a past response, after the history position is read and
    // before the past response is computed; it may block so that the audio thread runs ahead of the new
    // voice.
    std::function<void(std::uint64_t historyPosition)> beforePast;

    // Runs each time a build looks at the stop request, on the thread of the build (the render thread, or
    // prepare's caller for its synchronous build), just before the look; it may block, so that the engine is
    // closed while the build stands there.
    std::function<void()> atLook;

    // While set, the render thread leaves spent voices in the retire ring instead of deleting them.
    std::atomic<bool> keepRetired{false};

    // Counters written by the render thread under `mutex`; `changed` is notified after every update.
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t builds = 0;     // voices published to the audio thread
    std::uint64_t failures = 0;   // builds that threw
    std::uint64_t abandoned = 0;  // builds given up because the engine shut down
    std::uint64_t passes = 0;     // turns of the render loop completed
    std::uint64_t deleted = 0;    // spent voices the render thread deleted
    int lastVariant = -1;         // of the last voice published
    double lastScale = 0.0;
    bool lastWithPast = false;

    // Waits until `ready()` holds (evaluated under the mutex) or the time-out passes; returns ready().
    template <typename Ready>
    bool waitFor(Ready ready, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, ready);
    }

    // Waits until the render loop has completed `turns` more turns than it had when called.
    bool waitForPasses(std::uint64_t turns, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::uint64_t target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = passes + turns;
        }
        return waitFor([&] { return passes >= target; }, timeout);
    }

    template <typename Change>
    void update(Change change) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }
};

}  // namespace ombrithal::reverb
