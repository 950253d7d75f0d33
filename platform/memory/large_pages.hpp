#pragma once

#include <cstddef>
#include <vector>

namespace memory {

// Buffers from this size on ask for large pages; below it a buffer holds too few of them to matter.
inline constexpr std::size_t kLargePageBufferBytes = std::size_t{4} << 20;

// Asks the system to back the not yet touched memory [data, data + bytes) with large pages where it has them.
// Touching fresh memory page by page costs several milliseconds per megabyte on some machines, and handing it
// back nearly as much; with large pages both take a small fraction of that, so a long build gives up and
// frees its buffers within milliseconds. Pages already touched, small buffers and systems without large pages
// keep what they have. A system call: never on the audio thread.
void adviseLargePages(const void* data, std::size_t bytes);

// The same for a vector's whole capacity; call it right after reserving.
template <typename T>
void adviseLargePages(const std::vector<T>& buffer) {
    adviseLargePages(buffer.data(), buffer.capacity() * sizeof(T));
}

}  // namespace memory
