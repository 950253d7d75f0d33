#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace ombrithal::plugin {

// One producer (the audio thread) and one consumer (the editor's display) share a ring of floats through two
// ever-increasing sample counts. `size` is a power of two; pending samples never exceed it.

// Producer: the mean of a wet pair, all `count` frames or none. Returns whether they were written.
inline bool feedAnalyser(float* ring, std::uint64_t size, std::atomic<std::uint64_t>& write,
                         const std::atomic<std::uint64_t>& read, const double* left, const double* right,
                         int count) {
    if (count < 1 || size == 0) return false;
    const std::uint64_t w = write.load(std::memory_order_relaxed);  // only this thread writes it
    const std::uint64_t r = read.load(std::memory_order_acquire);   // slots the consumer has released
    if (r - w + size < static_cast<std::uint64_t>(count)) return false;
    const std::uint64_t mask = size - 1;
    for (int i = 0; i < count; ++i)
        ring[(w + static_cast<std::uint64_t>(i)) & mask] = static_cast<float>((left[i] + right[i]) * 0.5);
    write.store(w + static_cast<std::uint64_t>(count), std::memory_order_release);
    return true;
}

// Consumer: copies up to `capacity` pending samples, oldest first, and releases their slots.
inline int pullAnalyser(const float* ring, std::uint64_t size, const std::atomic<std::uint64_t>& write,
                        std::atomic<std::uint64_t>& read, float* out, int capacity) {
    if (capacity < 1 || size == 0) return 0;
    const std::uint64_t w = write.load(std::memory_order_acquire);  // floats written before it are visible
    const std::uint64_t r = read.load(std::memory_order_relaxed);   // only this thread writes it
    const std::uint64_t pending = std::min<std::uint64_t>(w - r, size);
    const int n = static_cast<int>(std::min<std::uint64_t>(pending, static_cast<std::uint64_t>(capacity)));
    const std::uint64_t mask = size - 1;
    for (int i = 0; i < n; ++i) out[i] = ring[(r + static_cast<std::uint64_t>(i)) & mask];
    read.store(r + static_cast<std::uint64_t>(n), std::memory_order_release);
    return n;
}

}  // namespace ombrithal::plugin
