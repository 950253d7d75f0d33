/*
 * Collects what every soak thread did and what went wrong, as relaxed atomic counters plus the
 * loudest output level and a bounded list of failure texts. Counters are bumped on their own, with
 * no ordering among them, so a report reads each one as it stands. noteLongest and noteLoudest
 * keep a running maximum with a compare-exchange loop, so threads racing to record a peak cannot
 * lose the larger value. fail counts every failure atomically and takes the mutex only to keep the
 * first twenty texts, which failureList copies out under that same mutex.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ombrithal::soak {

// What a soak did and what went wrong, from every thread of it.
struct SoakTally {
    using Count = std::atomic<std::uint64_t>;

    Count sessions{0}, openCloseCycles{0};
    Count blocks{0}, frames{0};
    Count parameterSets{0}, badParameterSets{0}, parameterGets{0}, scheduledEvents{0};
    Count resets{0}, saves{0}, restores{0}, damagedRestores{0}, refusedRestores{0};
    Count reinitialisations{0}, rateChanges{0}, bypassSwitches{0}, offlineSwitches{0}, idleTicks{0};
    Count closesDuringBuild{0};
    Count editorOpenings{0}, editorIdleTicks{0}, hostThreadRestores{0};
    Count longestCloseMicros{0}, longestCloseDuringBuildMicros{0};
    Count outputSamples{0};
    std::atomic<float> loudest{0.f};

    // The loop ends once value is no larger than what is stored, and a failed
    // compare_exchange_weak reloads seen, so a larger value written meanwhile by another thread
    // also ends it. Example: stored 5, value 9 stores 9; value 3 writes nothing.
    void noteLongest(Count& longest, std::uint64_t value) {
        std::uint64_t seen = longest.load(std::memory_order_relaxed);
        while (value > seen && !longest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }
    void noteLoudest(float level) {
        float seen = loudest.load(std::memory_order_relaxed);
        while (level > seen && !loudest.compare_exchange_weak(seen, level, std::memory_order_relaxed)) {
        }
    }

    // Any thread. The first few failures are kept with their words; the rest are counted.
    void fail(std::string what) {
        // The count is bumped before the lock and for every call, so failures() is exact even when
        // the text is dropped: after 25 failures it returns 25 while failureList() holds 20 texts.
        failureCount.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(failureMutex);
        if (failureTexts.size() < kKeptFailures) failureTexts.push_back(std::move(what));
    }
    std::uint64_t failures() const { return failureCount.load(std::memory_order_relaxed); }
    std::vector<std::string> failureList() const {
        std::lock_guard lock(failureMutex);
        return failureTexts;
    }

  private:
    // Caps failureTexts so a run failing in a loop cannot grow the list without bound.
    static constexpr std::size_t kKeptFailures = 20;
    Count failureCount{0};
    mutable std::mutex failureMutex;
    std::vector<std::string> failureTexts;
};

}  // namespace ombrithal::soak
