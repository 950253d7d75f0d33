/*
 * Writes the plug-in's state as a byte chunk and reads it back. Every length and count is checked
 * against the chunk's size before any field is copied out. writeStateChunk appends the fields in
 * layout order. readStateChunk finds the tag, bounds the name and the values in 64-bit positions,
 * and only then fills a StateChunk, so a reading is either not ours, damaged with nothing filled,
 * or complete.
 */
#include "plugin/state_chunk.hpp"

#include <cstring>

namespace ombrithal::plugin {

namespace {

// Copies bytes instead of casting, so unaligned positions work; callers have already checked that
// sizeof(T) bytes lie inside the chunk.
template <class T>
T readAt(const iplug::IByteChunk& chunk, std::int64_t position) {
    T value{};
    std::memcpy(&value, chunk.GetData() + position, sizeof(T));
    return value;
}

}  // namespace

void writeStateChunk(iplug::IByteChunk& chunk, const StateChunk& state) {
    const std::uint32_t tag = kStateTag;
    chunk.Put(&tag);
    chunk.Put(&state.version);
    chunk.Put(&state.accent);
    chunk.Put(&state.width);
    chunk.Put(&state.height);
    // Cutting at the first zero byte keeps the written length equal to what strnlen finds on
    // reading.
    const std::size_t zero = state.name.find('\0');
    const auto length = static_cast<std::int32_t>(zero == std::string::npos ? state.name.size() : zero);
    chunk.Put(&length);
    chunk.PutBytes(state.name.data(), length);
    const std::uint32_t modified = state.modified ? 1 : 0;
    const std::uint32_t factory = state.factory ? 1 : 0;
    const auto count = static_cast<std::int32_t>(state.values.size());
    chunk.Put(&modified);
    chunk.Put(&factory);
    chunk.Put(&count);
    for (const double value : state.values) chunk.Put(&value);
    const std::uint32_t bypass = state.hostBypass ? 1 : 0;
    chunk.Put(&bypass);
}

StateReading readStateChunk(const iplug::IByteChunk& chunk, int start) {
    StateReading reading;
    const std::int64_t size = chunk.Size();
    const std::int64_t s = start;
    // Offsets from s: version at 4, accent at 8, width at 12, height at 16, name length at 20,
    // name at 24.
    if (s < 0 || s + 4 > size || readAt<std::uint32_t>(chunk, s) != kStateTag) return reading;

    // From here on the chunk is ours: a parameter-only chunk never begins with the tag (its first bytes are
    // the low half of Bypass as a double), so any fault below is damage, never another format.
    reading.outcome = StateReading::Outcome::kDamaged;
    if (s + kStateHeaderBytes > size) return reading;
    const auto nameLength = readAt<std::int32_t>(chunk, s + 20);
    const std::int64_t afterName = s + kStateHeaderBytes + nameLength;
    // A negative length would move the words after the name back into the header.
    if (nameLength < 0 || afterName + kStateWordsAfterName > size) return reading;
    const auto count = readAt<std::int32_t>(chunk, afterName + 8);
    if (count < 0) return reading;
    // With a 5-byte name and 20 values, afterName is s + 29 and end is s + 29 + 12 + 160 = s +
    // 201; the bypass word after it completes the 205 bytes.
    const std::int64_t end = afterName + kStateWordsAfterName + 8 * static_cast<std::int64_t>(count);
    if (end > size) return reading;

    StateChunk& state = reading.state;
    state.version = readAt<std::uint32_t>(chunk, s + 4);
    state.accent = readAt<std::uint32_t>(chunk, s + 8);
    state.width = readAt<std::int32_t>(chunk, s + 12);
    state.height = readAt<std::int32_t>(chunk, s + 16);
    const char* name = reinterpret_cast<const char*>(chunk.GetData() + s + kStateHeaderBytes);
    // strnlen stops at a zero byte inside the name, so such a name is shortened, not rejected.
    state.name.assign(name, strnlen(name, static_cast<std::size_t>(nameLength)));
    state.modified = readAt<std::uint32_t>(chunk, afterName) != 0;
    state.factory = readAt<std::uint32_t>(chunk, afterName + 4) != 0;
    state.values.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        state.values[static_cast<std::size_t>(i)] =
            readAt<double>(chunk, afterName + kStateWordsAfterName + 8 * static_cast<std::int64_t>(i));
    reading.outcome = StateReading::Outcome::kComplete;
    reading.end = static_cast<int>(end);
    return reading;
}

}  // namespace ombrithal::plugin
