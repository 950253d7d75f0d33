#pragma once

// Counting semaphores with the libdispatch calls, plus the thread-scheduling calls the reverb's threads use.
// dispatch_semaphore_signal never blocks and never allocates, so the audio thread may call it.

#include <sched.h>

#include <cstdint>

using dispatch_time_t =
    std::uint64_t;  // nanoseconds on the steady clock; the two constants below are special

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~dispatch_time_t{0};
inline constexpr std::int64_t NSEC_PER_SEC = 1000000000;
inline constexpr std::int64_t NSEC_PER_MSEC = 1000000;
inline constexpr std::int64_t NSEC_PER_USEC = 1000;

struct dispatch_semaphore_s;
using dispatch_semaphore_t = dispatch_semaphore_s*;

// The moment `delta` nanoseconds after `when` (DISPATCH_TIME_NOW: now). FOREVER stays FOREVER; a negative
// delta that would reach before the clock's start gives the earliest moment.
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta);

// A semaphore holding `value` signals; null when value is negative.
dispatch_semaphore_t dispatch_semaphore_create(long value);

// Adds one signal and wakes one waiter if any. Returns non-zero when a waiter was woken.
long dispatch_semaphore_signal(dispatch_semaphore_t semaphore);

// Takes one signal, waiting until `timeout` (an absolute moment from dispatch_time, or FOREVER) for one to
// come. Returns 0 when a signal was taken, non-zero on time-out.
long dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout);

// Frees a semaphore; nobody may wait on it any more. Null is ignored.
void dispatch_release(dispatch_semaphore_t semaphore);

enum qos_class_t : unsigned {
    QOS_CLASS_UNSPECIFIED = 0x00,
    QOS_CLASS_BACKGROUND = 0x09,
    QOS_CLASS_UTILITY = 0x11,
    QOS_CLASS_DEFAULT = 0x15,
    QOS_CLASS_USER_INITIATED = 0x19,
    QOS_CLASS_USER_INTERACTIVE = 0x21,
};

// Asks for the best scheduling the system grants the calling thread for that class: real-time round-robin for
// the two user classes when permitted, else a raised nice level when permitted, else nothing. Always returns
// 0.
int pthread_set_qos_class_self_np(qos_class_t qosClass, int relativePriority);
