#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace iplug {

// A growable byte buffer for state. Values go in in the processor's byte order with no header or padding;
// reads take a position and return the next one, or -1 when the value would pass the end.
class IByteChunk {
public:
    IByteChunk() = default;
    IByteChunk(const void* data, int size) { PutBytes(data, size); }

    int Size() const { return static_cast<int>(mBytes.size()); }
    const uint8_t* GetData() const { return mBytes.data(); }
    uint8_t* GetData() { return mBytes.data(); }
    void Clear() { mBytes.clear(); }
    void Resize(int size) { mBytes.resize(size > 0 ? static_cast<size_t>(size) : 0); }

    // Appends; returns the new size.
    int PutBytes(const void* data, int size);
    int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }
    // Copies size bytes from startPos; returns startPos + size, or -1 (nothing copied) when out of range.
    int GetBytes(void* data, int size, int startPos) const;

    template <class T>
    int Put(const T* value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return PutBytes(value, static_cast<int>(sizeof(T)));
    }

    template <class T>
    int Get(T* value, int startPos) const {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
    }

private:
    std::vector<uint8_t> mBytes;
};

}  // namespace iplug
