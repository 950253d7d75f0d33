#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace ombrithal::plugin {

// Flush-to-zero and denormals-are-zero for the life of the object; the caller's mode comes back on every
// exit, exceptions included. A no-op on processors other than x86-64.
class ScopedFlushToZero {
  public:
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR bit 15
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6

    ScopedFlushToZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~ScopedFlushToZero() { _mm_setcsr(saved); }

  private:
    unsigned saved;

  public:
#else
    ScopedFlushToZero() = default;
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;
};

}  // namespace ombrithal::plugin
