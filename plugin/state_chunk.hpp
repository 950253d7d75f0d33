#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/iplug/ibyte_chunk.hpp"

namespace ombrithal::plugin {

// The plug-in's state as one byte chunk, little-endian, no gaps:
//   tag "1SMO", version, accent row, editor width and height in points, name length N, N name bytes,
//   modified flag, factory flag, value count C, C parameter values (doubles), host bypass.
// Integers are 32 bits; a chunk with 20 values is 200 + N bytes.
inline constexpr std::uint32_t kStateTag = 0x4F4D5331;  // the bytes "1SMO"
inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr int kStateHeaderBytes = 24;     // up to the name
inline constexpr int kStateWordsAfterName = 12;  // modified, factory, C

struct StateChunk {
    std::uint32_t version = kStateVersion;
    std::uint32_t accent = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string name;  // no zero bytes
    bool modified = false;
    bool factory = false;
    std::vector<double> values;
    bool hostBypass = false;
};

// Appends the chunk. A name is written up to its first zero byte.
void writeStateChunk(iplug::IByteChunk& chunk, const StateChunk& state);

struct StateReading {
    enum class Outcome {
        kNotOurs,  // no tag where the chunk starts (or no room for one)
        kDamaged,  // the tag, but cut short anywhere, or a negative length or count: nothing may be applied
        kComplete,
    };
    Outcome outcome = Outcome::kNotOurs;
    StateChunk state;  // complete readings only; host bypass is not read
    int end = -1;      // position after the last value (the bypass word is not consumed)
};

// Reads a chunk beginning at `start`. All positions are computed in 64 bits, so no length in the chunk can
// make them wrap. Values are returned as stored (not finite ones included).
StateReading readStateChunk(const iplug::IByteChunk& chunk, int start);

}  // namespace ombrithal::plugin
