/*
 * Tests the state chunk codec: writeStateChunk appends a tagged record of a StateChunk, and
 * readStateChunk parses it from a given offset. The layout is a 24-byte header with the name
 * length at offset 20, then the name bytes, 8 more bytes, a 4-byte value count and 8 bytes per
 * value. A bypass word comes last, and the reader leaves it unread. Readings end kNotOurs without
 * the tag, kDamaged for any fault after it, and otherwise kComplete.
 */
#include "plugin/state_chunk.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using ombrithal::plugin::readStateChunk;
using ombrithal::plugin::StateChunk;
using ombrithal::plugin::StateReading;
using Outcome = StateReading::Outcome;

// The 8-byte name and 20 values make the encoded size 24 + 8 + 8 + 4 + 20 × 8 + 4 = 208, the
// figure the later offsets and cuts are taken from.
StateChunk sampleState() {
    StateChunk s;
    s.accent = 3;
    s.width = 813;
    s.height = 909;
    s.name = "Big hall";
    s.modified = true;
    s.factory = false;
    for (int i = 0; i < 20; ++i) s.values.push_back(i * 1.5 - 3.0);
    s.hostBypass = true;
    return s;
}

iplug::IByteChunk encoded(const StateChunk& s) {
    iplug::IByteChunk chunk;
    ombrithal::plugin::writeStateChunk(chunk, s);
    return chunk;
}

template <class T>
void poke(iplug::IByteChunk& chunk, int position, T value) {
    // Overwrites sizeof(T) raw bytes in place, so a single header field can be corrupted without
    // encoding again.
    std::memcpy(chunk.GetData() + position, &value, sizeof value);
}

// Offsets follow sampleState: the name length is at 20, the count at 24 + 8 (name) + 8, and the
// bypass word is the last four bytes.
TEST(StateChunk, LayoutStartsWithTheTagAndIs200PlusTheNameLong) {
    const auto chunk = encoded(sampleState());
    ASSERT_EQ(chunk.Size(), 200 + 8);
    EXPECT_EQ(std::memcmp(chunk.GetData(), "1SMO", 4), 0);
    std::int32_t n = 0, c = 0;
    std::uint32_t bypass = 0;
    std::memcpy(&n, chunk.GetData() + 20, 4);
    std::memcpy(&c, chunk.GetData() + 24 + 8 + 8, 4);
    std::memcpy(&bypass, chunk.GetData() + chunk.Size() - 4, 4);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(c, 20);
    EXPECT_EQ(bypass, 1u);
}

TEST(StateChunk, RoundTripsEveryFieldFromAnyStart) {
    const StateChunk s = sampleState();
    iplug::IByteChunk chunk;
    const char prefix[] = "framework header";
    // The prefix shifts the record, so this shows the reader honours its start offset instead of
    // assuming zero.
    chunk.PutBytes(prefix, sizeof prefix);
    ombrithal::plugin::writeStateChunk(chunk, s);
    const auto r = readStateChunk(chunk, static_cast<int>(sizeof prefix));
    ASSERT_EQ(r.outcome, Outcome::kComplete);
    EXPECT_EQ(r.end, chunk.Size() - 4);  // the bypass word is not consumed
    EXPECT_EQ(r.state.accent, s.accent);
    EXPECT_EQ(r.state.width, s.width);
    EXPECT_EQ(r.state.height, s.height);
    EXPECT_EQ(r.state.name, s.name);
    EXPECT_EQ(r.state.modified, s.modified);
    EXPECT_EQ(r.state.factory, s.factory);
    EXPECT_EQ(r.state.values, s.values);
}

TEST(StateChunk, NamesAreWrittenAndReadUpToTheirFirstZeroByte) {
    StateChunk s = sampleState();
    // The 9-byte string has a zero at index 4, so only "Hall" is written and the chunk is 200 + 4
    // = 204 bytes.
    s.name = std::string("Hall\0tail", 9);
    auto chunk = encoded(s);
    EXPECT_EQ(chunk.Size(), 204);
    EXPECT_EQ(readStateChunk(chunk, 0).state.name, "Hall");

    // A stored name with a zero inside is cut there, and the position still follows the stored length.
    s.name = "Abcdef";
    chunk = encoded(s);
    // Offset 26 is the third name byte; the stored length stays 6, so reading must still skip all
    // six bytes.
    chunk.GetData()[24 + 2] = 0;
    const auto r = readStateChunk(chunk, 0);
    EXPECT_EQ(r.state.name, "Ab");
    EXPECT_EQ(r.end, chunk.Size() - 4);
}

// Edits of a valid chunk and what the reader must make of them.
struct Damage {
    const char* what;
    // Applied to a freshly encoded sample chunk before it is read.
    void (*edit)(iplug::IByteChunk&);
    // Offset handed to readStateChunk, checked against the chunk's bounds.
    int start;
    Outcome outcome;
};

// Cuts are sized from the 208-byte sample: 23 stops inside the header, 29 inside the name, 43
// before the count, and 203 one byte short of the values' end at 204. A count of 21 needs 8 more
// bytes, but only the 4-byte bypass word follows.
const Damage kDamages[] = {
    {"three bytes", [](iplug::IByteChunk& c) { c.Resize(3); }, 0, Outcome::kNotOurs},
    {"another tag", [](iplug::IByteChunk& c) { c.GetData()[0] = 'X'; }, 0, Outcome::kNotOurs},
    {"negative start", [](iplug::IByteChunk&) {}, -1, Outcome::kNotOurs},
    {"start past the end", [](iplug::IByteChunk&) {}, 1000, Outcome::kNotOurs},
    // With the tag, every fault is damage: only chunks without it are another format.
    {"tag only", [](iplug::IByteChunk& c) { c.Resize(4); }, 0, Outcome::kDamaged},
    {"header cut short", [](iplug::IByteChunk& c) { c.Resize(23); }, 0, Outcome::kDamaged},
    {"name cut short", [](iplug::IByteChunk& c) { c.Resize(24 + 5); }, 0, Outcome::kDamaged},
    {"words after the name cut short", [](iplug::IByteChunk& c) { c.Resize(24 + 8 + 11); }, 0,
     Outcome::kDamaged},
    {"name past the end", [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 20, 400); }, 0, Outcome::kDamaged},
    {"negative name length", [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 20, -12); }, 0,
     Outcome::kDamaged},
    {"largest name length",
     [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 20, std::numeric_limits<std::int32_t>::max()); }, 0,
     Outcome::kDamaged},
    {"smallest name length",
     [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 20, std::numeric_limits<std::int32_t>::min()); }, 0,
     Outcome::kDamaged},
    {"negative count", [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 24 + 8 + 8, -1); }, 0,
     Outcome::kDamaged},
    {"cut inside the values", [](iplug::IByteChunk& c) { c.Resize(100); }, 0, Outcome::kDamaged},
    {"cut one byte into the last value", [](iplug::IByteChunk& c) { c.Resize(200 + 8 - 4 - 1); }, 0,
     Outcome::kDamaged},
    {"count beyond the chunk", [](iplug::IByteChunk& c) { poke<std::int32_t>(c, 24 + 8 + 8, 21); }, 0,
     Outcome::kDamaged},
    {"largest count",
     [](iplug::IByteChunk& c) {
         poke<std::int32_t>(c, 24 + 8 + 8, std::numeric_limits<std::int32_t>::max());
     },
     0, Outcome::kDamaged},
    {"bypass word missing", [](iplug::IByteChunk& c) { c.Resize(c.Size() - 4); }, 0, Outcome::kComplete},
    {"another version", [](iplug::IByteChunk& c) { poke<std::uint32_t>(c, 4, 7); }, 0, Outcome::kComplete},
};

TEST(StateChunk, DamageTable) {
    for (const Damage& d : kDamages) {
        auto chunk = encoded(sampleState());
        d.edit(chunk);
        const auto r = readStateChunk(chunk, d.start);
        EXPECT_EQ(r.outcome, d.outcome) << d.what;
        // Any reading that is not complete must report end as -1.
        if (r.outcome != Outcome::kComplete) {
            EXPECT_EQ(r.end, -1) << d.what;
        }
    }
}

// End is 24 + 8 + 12 + 8 × count, so a count of 25 ends at 244; it goes past the sample's 20
// values, showing the count is read and not fixed.
TEST(StateChunk, AnyCountThatFitsIsRead) {
    for (const int count : {0, 19, 20, 25}) {
        StateChunk s = sampleState();
        s.values.resize(static_cast<std::size_t>(count), 7.0);
        const auto chunk = encoded(s);
        const auto r = readStateChunk(chunk, 0);
        ASSERT_EQ(r.outcome, Outcome::kComplete) << count;
        EXPECT_EQ(r.state.values.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(r.end, 24 + 8 + 12 + 8 * count);
    }
}

// Random bytes and every truncation of a valid chunk: the reader never reads outside the chunk (the
// sanitizers watch) and a complete reading always ends inside it.
TEST(StateChunk, RandomAndTruncatedChunksAreReadSafely) {
    std::mt19937 random(12345);
    const auto valid = encoded(sampleState());
    // Every prefix length from 0 to 208 bytes, the empty chunk included.
    for (int size = 0; size <= valid.Size(); ++size) {
        iplug::IByteChunk cut(valid.GetData(), size);
        const auto r = readStateChunk(cut, 0);
        if (r.outcome == Outcome::kComplete) {
            EXPECT_LE(r.end, size);
        }
    }
    for (int round = 0; round < 20000; ++round) {
        iplug::IByteChunk chunk(valid.GetData(), valid.Size());
        // One to six random bytes are overwritten, then the chunk is cut to a random length and
        // read from an offset in -2..5.
        const int flips = 1 + static_cast<int>(random() % 6);
        for (int f = 0; f < flips; ++f)
            chunk.GetData()[random() % static_cast<unsigned>(chunk.Size())] =
                static_cast<std::uint8_t>(random());
        chunk.Resize(static_cast<int>(random() % static_cast<unsigned>(valid.Size() + 1)));
        const int start = static_cast<int>(random() % 8) - 2;
        const auto r = readStateChunk(chunk, start);
        if (r.outcome == Outcome::kComplete) {
            // The smallest complete record is 36 bytes past its start: the 24-byte header, 8 fixed
            // bytes and a 4-byte count, with an empty name and no values.
            ASSERT_GE(r.end, start + 36);
            ASSERT_LE(r.end, chunk.Size());
        }
    }
}

}  // namespace
