#include "platform/wdl/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/wdl/setup_interrupt.hpp"

namespace wdl {

namespace {

// Measured plans run 10-40% faster than estimated ones at every size used here, but unbounded measuring takes
// 0.4-1.6 s per size; bounded like this the planner keeps the best plan it found in time.
constexpr double kPlanningSeconds = 0.12;
// How often a set-up that may be abandoned looks at its interrupt while it waits for a plan.
constexpr std::chrono::milliseconds kInterruptLook{1};

}  // namespace

// Plans are made once per size and kept for the life of the process. A set-up that may be abandoned (one with
// a set-up interrupt) has its plans made on a planner thread of the cache's own and keeps looking at its
// interrupt while it waits: measuring a size takes a quarter of a second, far too long to go without a look.
// An abandoned wait leaves the plan to be finished and kept for the next set-up.
struct FftCache {
    std::mutex lock;                  // guards everything below but the planner's own work
    std::condition_variable settled;  // a size in progress got its plans, or failed
    std::map<int, RealFft*> bySize;
    std::set<int> inProgress;  // being planned, on the planner or on a caller's thread
    std::set<int> queued;      // for the planner
    std::set<int> failed;      // the planner could not plan them; reported once to a waiter
    std::thread planner;
    bool plannerRunning = false;  // it ends once nothing is queued
    bool stopping = false;
    std::mutex fftwPlanner;  // FFTW's planner is not thread-safe; only its execute calls are

    static FftCache& instance() {
        static FftCache* cache = new FftCache;  // kept for the life of the process, plans included
        // Unloading the code or ending the process waits for a plan in progress: the planner runs this code.
        static struct PlannerJoin {
            ~PlannerJoin() {
                std::unique_lock<std::mutex> guard(cache->lock);
                cache->stopping = true;
                std::thread ending = std::move(cache->planner);
                guard.unlock();
                if (ending.joinable()) ending.join();
            }
        } join;
        return *cache;
    }

    RealFft* plan(int size) {
        std::lock_guard<std::mutex> guard(fftwPlanner);
        const unsigned flags = FFTW_MEASURE;
        fftwf_set_timelimit(kPlanningSeconds);
        const int bins = size / 2 + 1;
        AlignedFloats time = allocateFloats(std::size_t(size));
        AlignedFloats spectrum = allocateFloats(std::size_t(2 * bins));
        auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.get());
        fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time.get(), complex, flags);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, complex, time.get(), flags);
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT);  // leave the planner as other users of FFTW expect it
        if (!forward || !inverse) throw std::runtime_error("FFT plan failed");
        return new RealFft(size, forward, inverse);
    }

    // Plans `size` without holding the lock and records the outcome under it; a failure is rethrown.
    RealFft& planAndSettle(std::unique_lock<std::mutex>& guard, int size) {
        guard.unlock();
        RealFft* fft = nullptr;
        std::exception_ptr error;
        try {
            fft = plan(size);
        } catch (...) {
            error = std::current_exception();
        }
        guard.lock();
        inProgress.erase(size);
        if (fft) bySize.emplace(size, fft);
        settled.notify_all();
        if (error) std::rethrow_exception(error);
        return *fft;
    }

    void planQueued() {
        std::unique_lock<std::mutex> guard(lock);
        while (!queued.empty() && !stopping) {
            const int size = *queued.begin();
            queued.erase(queued.begin());
            try {
                planAndSettle(guard, size);
            } catch (...) {
                failed.insert(size);
            }
        }
        // Stopping: nobody is left to plan what is still queued.
        for (const int size : queued) {
            inProgress.erase(size);
            failed.insert(size);
        }
        queued.clear();
        settled.notify_all();
        plannerRunning = false;
    }

    const RealFft& get(int size) {
        std::unique_lock<std::mutex> guard(lock);
        const bool interruptible = ScopedSetupInterrupt::installed();
        for (;;) {
            // A planner that has left its loop only has to return: joined here, by the next caller, rather
            // than left for the end of the process.
            if (!plannerRunning && planner.joinable()) planner.join();
            if (auto found = bySize.find(size); found != bySize.end()) return *found->second;
            if (failed.erase(size) > 0) throw std::runtime_error("FFT plan failed");
            if (!inProgress.contains(size)) {
                inProgress.insert(size);
                // Once the planner has been stopped for good, whoever asks plans for themselves.
                if (!interruptible || stopping) return planAndSettle(guard, size);
                queued.insert(size);
                if (!plannerRunning) {
                    try {
                        planner = std::thread(&FftCache::planQueued, this);
                    } catch (...) {
                        queued.erase(size);
                        inProgress.erase(size);
                        throw;
                    }
                    plannerRunning = true;
                }
            }
            if (!interruptible) {
                settled.wait(guard);
                continue;
            }
            settled.wait_for(guard, kInterruptLook);
            guard.unlock();
            ScopedSetupInterrupt::poll();  // may abandon the set-up; the plan goes on without it
            guard.lock();
        }
    }
};

RealFft::RealFft(int size, void* forwardPlan, void* inversePlan)
    : size_(size), forward_(forwardPlan), inverse_(inversePlan) {}

const RealFft& RealFft::forSize(int size) {
    if (size < 2 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
    return FftCache::instance().get(size);
}

void RealFft::forward(const float* in, float* spectrum) const {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), const_cast<float*>(in),
                          reinterpret_cast<fftwf_complex*>(spectrum));
}

void RealFft::inverse(float* spectrum, float* out) const {
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_), reinterpret_cast<fftwf_complex*>(spectrum), out);
}

void AlignedFree::operator()(float* p) const { ::operator delete (p, std::align_val_t{RealFft::kAlignment}); }

AlignedFloats allocateFloats(std::size_t count) {
    // Rounded up to whole vectors, plus one spare, so kernels may read a full vector at the end.
    const std::size_t bytes =
        ((count * sizeof(float) + RealFft::kAlignment - 1) / RealFft::kAlignment + 1) * RealFft::kAlignment;
    AlignedFloats floats(static_cast<float*>(::operator new (bytes, std::align_val_t{RealFft::kAlignment})));
    // Owned before the first look, so an abandoned set-up frees it.
    auto* zeros = reinterpret_cast<unsigned char*>(floats.get());
    for (std::size_t done = 0; done < bytes; done += kSetupStretchBytes) {
        ScopedSetupInterrupt::poll();
        std::memset(zeros + done, 0, std::min(kSetupStretchBytes, bytes - done));
    }
    return floats;
}

}  // namespace wdl
