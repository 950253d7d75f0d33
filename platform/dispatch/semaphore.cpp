#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include "platform/dispatch/dispatch.hpp"

// A futex-backed counter: signal is one atomic add plus, only when someone sleeps, one wake call. No lock, so
// a signal from the audio thread can never wait behind a waiter.
struct dispatch_semaphore_s {
    std::atomic<std::int32_t> count;
    std::atomic<std::int32_t> sleepers{0};
};

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

namespace {

std::uint64_t steadyNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * NSEC_PER_SEC + std::uint64_t(ts.tv_nsec);
}

int* futexWord(std::atomic<std::int32_t>& a) { return reinterpret_cast<int*>(&a); }

bool tryTake(dispatch_semaphore_s& s) {
    std::int32_t c = s.count.load(std::memory_order_relaxed);
    while (c > 0) {
        if (s.count.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace

dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    const std::uint64_t base = when == DISPATCH_TIME_NOW ? steadyNow() : when;
    if (delta < 0) {
        const std::uint64_t back = std::uint64_t(-(delta + 1)) + 1;
        return back >= base ? 1 : base - back;
    }
    const std::uint64_t later = base + std::uint64_t(delta);
    return later < base || later == DISPATCH_TIME_FOREVER ? DISPATCH_TIME_FOREVER - 1 : later;
}

dispatch_semaphore_t dispatch_semaphore_create(long value) {
    if (value < 0 || value > INT32_MAX) return nullptr;
    auto* s = new dispatch_semaphore_s;
    s->count.store(std::int32_t(value), std::memory_order_relaxed);
    return s;
}

long dispatch_semaphore_signal(dispatch_semaphore_t s) {
    // seq_cst on both sides: either the waiter sees the new count before it sleeps, or we see its sleeper
    // mark.
    s->count.fetch_add(1, std::memory_order_seq_cst);
    if (s->sleepers.load(std::memory_order_seq_cst) == 0) return 0;
    return syscall(SYS_futex, futexWord(s->count), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0) > 0 ? 1 : 0;
}

long dispatch_semaphore_wait(dispatch_semaphore_t s, dispatch_time_t timeout) {
    if (tryTake(*s)) return 0;
    s->sleepers.fetch_add(1, std::memory_order_seq_cst);
    long result = 0;
    for (;;) {
        if (tryTake(*s)) break;
        timespec deadline{};
        timespec* until = nullptr;
        if (timeout != DISPATCH_TIME_FOREVER) {
            if (timeout != DISPATCH_TIME_NOW && steadyNow() < timeout) {
                deadline.tv_sec = time_t(timeout / NSEC_PER_SEC);
                deadline.tv_nsec = long(timeout % NSEC_PER_SEC);
                until = &deadline;
            } else {
                result = 1;
                break;
            }
        }
        const std::int32_t seen = s->count.load(std::memory_order_seq_cst);
        if (seen > 0) continue;
        // Sleeps only while the count still reads `seen`; an absolute deadline on the monotonic clock.
        syscall(SYS_futex, futexWord(s->count), FUTEX_WAIT_BITSET_PRIVATE, seen, until, nullptr,
                FUTEX_BITSET_MATCH_ANY);
    }
    s->sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return result;
}

void dispatch_release(dispatch_semaphore_t s) { delete s; }
