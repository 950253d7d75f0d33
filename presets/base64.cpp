/*
 * Converts byte vectors to standard Base64 text and back. Encoding packs each group of up to three
 * bytes into a 24-bit value and emits four characters from the alphabet, with '=' standing in for
 * missing bytes. Decoding reverses this four characters at a time, and sextet maps each character
 * to its six bits or to kInvalid.
 */
#include "presets/base64.hpp"

#include <cstdint>

namespace corvandell::presets {
namespace {

constexpr int kInvalid = -1;

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return kInvalid;
}

}  // namespace

std::string toBase64(const std::vector<unsigned char>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // A short last group: 5 bytes give a group of 3, then a group of 2, which yields three
        // characters and one '='.
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (count > 1) v |= std::uint32_t{bytes[i + 1]} << 8;
        if (count > 2) v |= bytes[i + 2];
        text += kAlphabet[(v >> 18) & 0x3F];
        text += kAlphabet[(v >> 12) & 0x3F];
        text += count > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        text += count > 2 ? kAlphabet[v & 0x3F] : '=';
    }
    return text;
}

bool fromBase64(const std::string& text, std::vector<unsigned char>& bytes) {
    bytes.clear();
    // Empty text passes and leaves bytes empty; any other length that is not a multiple of four
    // fails.
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Only the final group may end in padding, because '=' anywhere else fails in sextet. A
        // group ending "==" sets padding 2 and yields one byte; a single '=' yields two.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        int c[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 - padding; ++k) {
            c[k] = sextet(text[i + static_cast<std::size_t>(k)]);
            if (c[k] == kInvalid) return false;
        }
        const std::uint32_t v = (std::uint32_t(c[0]) << 18) | (std::uint32_t(c[1]) << 12) |
                                (std::uint32_t(c[2]) << 6) | std::uint32_t(c[3]);
        bytes.push_back(static_cast<unsigned char>(v >> 16));
        if (padding < 2) bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        if (padding == 0) bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    return true;
}

}  // namespace corvandell::presets
