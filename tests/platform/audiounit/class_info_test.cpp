/*
 * Checks ClassInfo's encoding and decoding. A sample holding one entry of each kind (integer,
 * text, data) must come back with its values intact. Every strict prefix of its encoding must be
 * refused. Twenty thousand randomly damaged copies are decoded only to show that the reader
 * returns from them.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/audiounit/class_info.hpp"

namespace {

using audiounit::ClassInfo;

ClassInfo sample() {
    ClassInfo info;
    info.setInteger("version", 0x00010100);
    info.setInteger("type", -5);
    info.setText("name", "Ombrithal");
    // The data holds a zero byte and 0xFF, so the data kind must keep its length instead of
    // stopping at zero, and the top byte value must survive.
    const unsigned char data[] = {'1', 'S', 'M', 'O', 0, 0xFF};
    info.setData("data", data, sizeof data);
    return info;
}

TEST(ClassInfo, EncodesAndDecodesEveryKind) {
    const auto bytes = sample().encode();
    const auto back = ClassInfo::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->integer("version"), 0x00010100);
    EXPECT_EQ(back->integer("type"), -5);
    EXPECT_EQ(back->text("name"), "Ombrithal");
    ASSERT_NE(back->data("data"), nullptr);
    EXPECT_EQ(back->data("data")->size(), 6u);
    EXPECT_EQ((*back->data("data"))[5], 0xFF);
    EXPECT_FALSE(back->integer("name"));  // kinds are not mixed up
    EXPECT_EQ(back->data("missing"), nullptr);
}

TEST(ClassInfo, EveryTruncationIsRefused) {
    const auto bytes = sample().encode();
    // n runs from 0 to size − 1, so the empty input is covered along with every shorter cut.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(ClassInfo::decode(bytes.data(), n)) << n;
}

TEST(ClassInfo, RandomBytesNeverCrashTheReader) {
    std::mt19937 rng(7);
    auto bytes = sample().encode();
    for (int round = 0; round < 20000; ++round) {
        auto damaged = bytes;
        // One to four random bytes are overwritten each round, and the result is thrown away: the
        // only check is that decode comes back.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        (void)ClassInfo::decode(damaged.data(), damaged.size());
    }
    // A null pointer with a nonzero length must be refused, not read.
    EXPECT_FALSE(ClassInfo::decode(nullptr, 4));
}

}  // namespace
