/*
 * Makes damaged copies of a saved class-info state for restore tests. damage either damages the
 * raw container bytes (30%) or decodes the container, damages the plug-in's "data" chunk and
 * encodes it again (70%). Either kind of damage is a truncation or one to four bit flips. The how
 * string records which of the four was done.
 */
#include "tests/host/soak/damaged_state.hpp"

#include <algorithm>

#include "platform/audiounit/class_info.hpp"

namespace ombrithal::soak {

namespace {

// Truncates to a random length in 0..size-1, so at least one byte is always lost. An empty buffer
// is left as it is.
void cut(std::vector<std::uint8_t>& bytes, Rng& rng) {
    if (!bytes.empty())
        bytes.resize(static_cast<std::size_t>(uniformInt(rng, 0, static_cast<int>(bytes.size()) - 1)));
}

void flip(std::vector<std::uint8_t>& bytes, Rng& rng) {
    if (bytes.empty()) return;
    // One to four flips. The same byte and bit may be drawn twice, which flips that bit back.
    for (int n = uniformInt(rng, 1, 4); n > 0; --n) {
        const auto at = static_cast<std::size_t>(uniformInt(rng, 0, static_cast<int>(bytes.size()) - 1));
        bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1u << uniformInt(rng, 0, 7)));
    }
}

}  // namespace

DamagedState damage(const std::vector<std::uint8_t>& classInfo, Rng& rng) {
    DamagedState damaged{classInfo, "intact"};
    const bool inner = chance(rng, 0.7);
    const bool cutShort = chance(rng, 0.5);
    if (!inner) {
        cutShort ? cut(damaged.bytes, rng) : flip(damaged.bytes, rng);
        damaged.how = cutShort ? "container cut short" : "container bits flipped";
        return damaged;
    }
    auto info = audiounit::ClassInfo::decode(classInfo.data(), classInfo.size());
    const std::vector<std::uint8_t>* data = info ? info->data("data") : nullptr;
    // If the container does not decode or has no "data" entry, the copy comes back undamaged, with
    // how still "intact".
    if (!data) return damaged;
    std::vector<std::uint8_t> chunk = *data;
    cutShort ? cut(chunk, rng) : flip(chunk, rng);
    info->setData("data", chunk.data(), chunk.size());
    damaged.bytes = info->encode();
    damaged.how = cutShort ? "chunk cut short" : "chunk bits flipped";
    return damaged;
}

}  // namespace ombrithal::soak
