/*
 * Checks that IByteChunk stores values back to back in little-endian order with no header or
 * padding. Get returns the position after the value it read. A read that would pass either end of
 * the chunk returns -1 and leaves the output as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/iplug/ibyte_chunk.hpp"

namespace {

using iplug::IByteChunk;

TEST(IByteChunk, ValuesFollowEachOtherWithoutHeaderOrPadding) {
    IByteChunk chunk;
    const int32_t a = -7;
    const double b = 1.25;
    const uint32_t c = 0x4F4D5331;
    chunk.Put(&a);
    chunk.Put(&b);
    chunk.Put(&c);
    // 4 bytes of int32_t, 8 of double and 4 of uint32_t make 16, which puts c at offset 12.
    ASSERT_EQ(chunk.Size(), 16);
    EXPECT_EQ(std::memcmp(chunk.GetData() + 12, "1SMO", 4), 0);  // little-endian
    int32_t a2 = 0;
    double b2 = 0;
    uint32_t c2 = 0;
    int pos = chunk.Get(&a2, 0);
    pos = chunk.Get(&b2, pos);
    pos = chunk.Get(&c2, pos);
    EXPECT_EQ(pos, 16);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(c2, c);
}

TEST(IByteChunk, ReadsOutsideTheChunkFailAndLeaveTheValue) {
    IByteChunk chunk;
    const double v = 3.0;
    chunk.Put(&v);
    // -1 and INT_MIN lie before the chunk, 1 and 8 leave fewer than 8 bytes, and INT_MAX - 3 plus
    // 8 is past the int range.
    const int starts[] = {-1, 1, 8, INT_MAX - 3, INT_MIN};
    for (int start : starts) {
        double out = 42.0;
        EXPECT_EQ(chunk.Get(&out, start), -1) << start;
        EXPECT_EQ(out, 42.0);
    }
    IByteChunk copy(chunk.GetData(), chunk.Size());
    double out = 0;
    EXPECT_EQ(copy.Get(&out, 0), 8);
    EXPECT_EQ(out, 3.0);
}

}  // namespace
