/*
 * Linux probes used by tests. threadCount lists /proc/self/task, and threadCountOnceSettledAt
 * polls it. allocatedBytes and noLeaks ask the sanitizer runtimes when the build has one.
 * countFirstTouches and pagesFirstTouched measure pages through the calling thread's minor page
 * faults.
 */
#include "support/process_probes.hpp"

#include <dirent.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes export it; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace ombrithal::testing {

int threadCount() {
#if defined(__SANITIZE_THREAD__)
    // A static initialiser, so the throwaway thread is started and joined only once per process.
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
#endif
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    // 0 when the task folder cannot be opened.
    return n;
}

int threadCountOnceSettledAt(int expected) {
    // A thread that never ends is the fault; one that ends late on a busy machine is not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int n = threadCount();
    while (n != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = threadCount();
    }
    return n;
}

std::optional<std::size_t> allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}

bool noLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable check returns nonzero when it finds leaks, without ending the process.
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

bool countFirstTouches() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    malloc_trim(0);
    return true;
#endif
}

std::uint64_t pagesFirstTouched() {
    rusage usage{};
    // RUSAGE_THREAD counts only the calling thread's faults, not those of other threads.
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<std::uint64_t>(usage.ru_minflt);
}

}  // namespace ombrithal::testing
