/*
 * Tests the presets' Base64 helpers. toBase64 turns bytes into text with the standard alphabet and
 * = padding, and fromBase64 turns the text back, returning false on malformed input. Known
 * vectors, strict rejection cases and random round trips of every length from 0 to 69 bytes cover
 * both directions.
 */
#include "presets/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using corvandell::presets::fromBase64;
using corvandell::presets::toBase64;
using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct EncodeCase {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
    const EncodeCase cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBase64(bytesOf(c.bytes)), c.text) << c.text;
        // Prefilled with 9s, so a decode that appended instead of replacing would fail.
        Bytes decoded{9, 9};
        ASSERT_TRUE(fromBase64(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, bytesOf(c.bytes)) << c.text;
    }
}

struct DecodeCase {
    std::string text;
    bool ok;
    Bytes bytes;
};

TEST(Base64, DecodesStrictly) {
    // Only complete four-character groups are accepted, with padding only at the end of the last
    // group. Nothing outside the standard alphabet passes: no spaces, newlines, URL-safe
    // characters, NUL or non-ASCII bytes.
    const DecodeCase cases[] = {
        {"YWI=", true, {'a', 'b'}},
        {"YW==", true, {'a'}},  // low bits below the last byte are ignored
        {"YWJ=", true, {'a', 'b'}},
        {"AAA=", true, {0, 0}},
        {"", true, {}},
        {"YQ", false, {}},
        {"Y===", false, {}},
        {"====", false, {}},
        {"YQ==YQ==", false, {}},
        {"A=BC", false, {}},
        {"AB=C", false, {}},
        {"YW I", false, {}},
        {"YWJ\n", false, {}},
        {"-_-_", false, {}},
        {std::string("YW\0I", 4), false, {}},
        {"YWJj\xC3\xA9", false, {}},
    };
    for (const auto& c : cases) {
        // The output is only checked on success; what a failed decode leaves in it is not tested.
        Bytes out{1, 2, 3};
        EXPECT_EQ(fromBase64(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 70; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        const std::string text = toBase64(bytes);
        // Four characters for each started group of three bytes, so 4 bytes give (4 + 2) / 3 * 4 =
        // 8.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        Bytes decoded;
        ASSERT_TRUE(fromBase64(text, decoded));
        EXPECT_EQ(decoded, bytes);
    }
}

}  // namespace
