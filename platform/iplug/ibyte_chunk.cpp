#include "platform/iplug/ibyte_chunk.hpp"

#include <cstring>

namespace iplug {

int IByteChunk::PutBytes(const void* data, int size) {
    if (size > 0 && data) {
        const auto* p = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), p, p + size);
    }
    return Size();
}

int IByteChunk::GetBytes(void* data, int size, int startPos) const {
    // 64-bit sums: a position near INT_MAX must not wrap into the buffer.
    const int64_t end = static_cast<int64_t>(startPos) + size;
    if (startPos < 0 || size < 0 || end > Size()) return -1;
    if (size > 0) std::memcpy(data, mBytes.data() + startPos, static_cast<size_t>(size));
    return static_cast<int>(end);
}

}  // namespace iplug
