/*
 * Parses JSON text into Value trees by recursive descent, and quotes byte strings as JSON string
 * literals. Reader::document calls parse, which looks at the first byte and hands off to object,
 * array, string, literal or number. Each of these moves the shared cursor pos forward over text
 * and returns false at the first byte outside the grammar. Wherever keeps() refuses a member, a
 * null output is passed down, so that part is checked but nothing is built for it. Nesting below
 * the document's value is counted and capped at kMaxDepth.
 */
#include "updates/json.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

namespace corvandell::json {
namespace {

// Only these four bytes are skipped. A form feed or vertical tab between tokens ends up where a
// value or separator is expected, so the parse fails.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// glibc hands out its static C locale object here, so this never allocates and never fails in practice.
locale_t cLocale() {
    // The function-local static is made once, on first use. A null result is kept rather than
    // retried, and number() then refuses every number.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

std::optional<std::string> Value::string(const std::string& key) const {
    if (kind != kObject) return std::nullopt;
    for (const auto& [name, value] : members) {
        if (name != key) continue;
        // A first match of another kind ends the search here, not at a later string member with
        // the same key.
        if (value.kind != kString) return std::nullopt;
        return value.text;
    }
    return std::nullopt;
}

namespace detail {

// The document's own value is at depth 0. Trailing white space is allowed, but any other byte
// fails the parse: "1 2" stops with pos on the "2".
std::optional<Value> Reader::document() {
    Value value;
    if (!parse(&value, 0)) return std::nullopt;
    skipWhiteSpace();
    if (!atEnd()) return std::nullopt;
    return value;
}

std::optional<Value> Reader::document(std::initializer_list<std::string_view> keys) {
    // The list lives only for this call, so only its address is stored. It is cleared afterwards
    // so that a later plain document() keeps everything and never reads the dead list.
    topKeys = &keys;
    auto value = document();
    topKeys = nullptr;
    return value;
}

bool Reader::keeps(const std::string* key, int depth) const {
    // Only the document's value filters; anything deeper was reached through a kept member and is
    // kept whole. Array items at the top pass a null key, so they are dropped whenever keys are
    // given.
    if (depth > 0 || topKeys == nullptr) return true;
    if (key == nullptr) return false;
    for (const std::string_view kept : *topKeys)
        if (kept == *key) return true;
    return false;
}

void Reader::skipWhiteSpace() {
    while (!atEnd() && isWhiteSpace((*text)[pos])) ++pos;
}

bool Reader::literal(const char* word) {
    // pos advances as bytes match, so a mismatch leaves it mid-word. Example: "nul" at the end
    // fails after three bytes.
    for (; *word != '\0'; ++word, ++pos) {
        if (atEnd() || (*text)[pos] != *word) return false;
    }
    return true;
}

bool Reader::parse(Value* out, int depth) {
    // With kMaxDepth 8, a value at depth 9 is refused before any byte is read, which bounds the
    // recursion.
    if (depth > kMaxDepth) return false;
    skipWhiteSpace();
    if (atEnd()) return false;
    switch ((*text)[pos]) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            if (out == nullptr) return string(nullptr);
            // The kind is set before decoding, so an empty string still reads back as kString.
            out->kind = Value::kString;
            return string(&out->text);
        case 't':
            if (out != nullptr) {
                out->kind = Value::kBoolean;
                out->boolean = true;
            }
            // boolean is set before the word is checked. A bad word fails the whole document, so
            // that value is never returned.
            return literal("true");
        case 'f':
            // boolean keeps its default false.
            if (out != nullptr) out->kind = Value::kBoolean;
            return literal("false");
        case 'n':
            // kind stays at its default kNull.
            return literal("null");
        default:
            // Any other first byte, for example "+" or "x", fails in number(), which accepts only
            // a minus sign or a digit here.
            return number(out);
    }
}

bool Reader::object(Value* out, int depth) {
    if (out != nullptr) out->kind = Value::kObject;
    ++pos;
    skipWhiteSpace();
    // The empty object is handled here, so the loop below always expects a key.
    if (!atEnd() && (*text)[pos] == '}') {
        ++pos;
        return true;
    }
    for (;;) {
        skipWhiteSpace();
        std::string key;
        // The key is decoded even for a skipped member of a built object, because keeps() compares
        // it; under a skipped value it is only checked.
        if (!string(out != nullptr ? &key : nullptr)) return false;
        skipWhiteSpace();
        if (atEnd() || (*text)[pos] != ':') return false;
        ++pos;
        const bool keep = out != nullptr && keeps(&key, depth);
        Value value;
        // Members sit one level below their object; a skipped member passes null, and so does
        // everything inside it.
        if (!parse(keep ? &value : nullptr, depth + 1)) return false;
        if (keep) out->members.emplace_back(std::move(key), std::move(value));
        skipWhiteSpace();
        if (atEnd()) return false;
        // The separator is consumed before it is tested. For a trailing comma, as in {"a":1,},
        // string() then meets '}' and fails.
        const char next = (*text)[pos++];
        if (next == '}') return true;
        if (next != ',') return false;
    }
}

bool Reader::array(Value* out, int depth) {
    if (out != nullptr) out->kind = Value::kArray;
    ++pos;
    skipWhiteSpace();
    if (!atEnd() && (*text)[pos] == ']') {
        ++pos;
        return true;
    }
    for (;;) {
        const bool keep = out != nullptr && keeps(nullptr, depth);
        Value item;
        // "[1,]" fails here: after the comma, parse sees ']' and number() refuses it.
        if (!parse(keep ? &item : nullptr, depth + 1)) return false;
        if (keep) out->items.push_back(std::move(item));
        skipWhiteSpace();
        if (atEnd()) return false;
        const char next = (*text)[pos++];
        if (next == ']') return true;
        if (next != ',') return false;
    }
}

bool Reader::number(Value* out) {
    const std::size_t start = pos;
    // The grammar is an optional minus sign, an integer part, an optional fraction and an optional
    // exponent. "-", "1." and "1e" all fail.
    if (!atEnd() && (*text)[pos] == '-') ++pos;
    if (atEnd() || !isDigit((*text)[pos])) return false;
    // A leading zero is the whole integer part: "01" leaves a stray "1" for the caller to refuse.
    if ((*text)[pos++] != '0') {
        while (!atEnd() && isDigit((*text)[pos])) ++pos;
    }
    if (!atEnd() && (*text)[pos] == '.') {
        ++pos;
        if (atEnd() || !isDigit((*text)[pos])) return false;
        while (!atEnd() && isDigit((*text)[pos])) ++pos;
    }
    if (!atEnd() && ((*text)[pos] == 'e' || (*text)[pos] == 'E')) {
        ++pos;
        if (!atEnd() && ((*text)[pos] == '+' || (*text)[pos] == '-')) ++pos;
        if (atEnd() || !isDigit((*text)[pos])) return false;
        while (!atEnd() && isDigit((*text)[pos])) ++pos;
    }
    // Exactly the consumed bytes, in the C locale: the host's LC_NUMERIC must not move the decimal point, and
    // the conversion must not see (or accept) anything past the grammar. Out of range gives inf or 0.
    const locale_t c = cLocale();
    // The locale is checked even for a skipped number, so every number fails alike when it is
    // missing.
    if (c == static_cast<locale_t>(0)) return false;
    if (out == nullptr) return true;
    // Only the consumed bytes reach strtod_l. In "2.5e3," the conversion sees "2.5e3" and stores
    // 2500.
    const std::string digits = text->substr(start, pos - start);
    out->kind = Value::kNumber;
    out->number = ::strtod_l(digits.c_str(), nullptr, c);
    return true;
}

bool Reader::string(std::string& out) { return string(&out); }

bool Reader::string(std::string* out) {
    if (atEnd() || (*text)[pos] != '"') return false;
    ++pos;
    // Reserving uses rawStringLength as an upper bound on the decoded size.
    if (out != nullptr) out->reserve(out->size() + rawStringLength());
    for (;;) {
        if (atEnd()) return false;
        const char c = (*text)[pos++];
        if (c == '"') return true;
        // A raw byte below 0x20, such as a literal newline, fails; it must be escaped. Bytes from
        // 0x80 up are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '\\') {
            if (!escape(out)) return false;
        } else if (out != nullptr) {
            out->push_back(c);
        }
    }
}

// Up to the closing quotation mark or the end: the decoded bytes never outnumber these, so a long string is
// allocated once.
std::size_t Reader::rawStringLength() const {
    std::size_t end = pos;
    while (end < text->size() && (*text)[end] != '"') end += (*text)[end] == '\\' ? 2 : 1;
    return std::min(end, text->size()) - pos;
}

bool Reader::escape(std::string* out) {
    if (atEnd()) return false;
    const char c = (*text)[pos++];
    if (c != 'u') {
        // The two tables line up by position: 'n' is at index 5 in kNames and maps to kBytes[5], a
        // newline.
        static constexpr char kNames[] = "\"/\\bfnrt";
        static constexpr char kBytes[] = "\"/\\\b\f\n\r\t";
        // strchr would match a NUL byte against the terminator, so that byte is refused
        // explicitly.
        const char* name = c == '\0' ? nullptr : std::strchr(kNames, c);
        if (name == nullptr) return false;
        if (out != nullptr) out->push_back(kBytes[name - kNames]);
        return true;
    }
    unsigned cp = 0;
    if (!hex4(cp)) return false;
    if ((cp & 0xFC00u) == 0xD800u) {
        if (text->size() - pos < 2 || (*text)[pos] != '\\' || (*text)[pos + 1] != 'u') return false;
        pos += 2;
        unsigned lo = 0;
        if (!hex4(lo) || (lo & 0xFC00u) != 0xDC00u) return false;
        cp = 0x10000u + ((cp - 0xD800u) << 10) + (lo - 0xDC00u);
    } else if ((cp & 0xFC00u) == 0xDC00u) {
        return false;
    }
    if (out != nullptr) appendUtf8(*out, cp);
    return true;
}

bool Reader::hex4(unsigned& out) {
    // With fewer than four bytes left, this fails before consuming any of them.
    if (text->size() - pos < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = (*text)[pos++];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Each hex digit shifts in four bits: "00e9" gives 0xE9.
        out = (out << 4) + digit;
    }
    return true;
}

void Reader::appendUtf8(std::string& out, unsigned cp) {
    auto byte = [&out](unsigned b) { out.push_back(static_cast<char>(b & 0xFFu)); };
    // Example: 0xE9 takes the two-byte form, C3 A9. 0x1F600 takes the four-byte form, F0 9F 98 80.
    if (cp <= 0x7F) {
        byte(cp);
    } else if (cp <= 0x7FF) {
        byte(0xC0u | (cp >> 6));
        byte(0x80u | (cp & 0x3Fu));
    } else if (cp <= 0xFFFF) {
        byte(0xE0u | (cp >> 12));
        byte(0x80u | ((cp >> 6) & 0x3Fu));
        byte(0x80u | (cp & 0x3Fu));
    } else {
        byte(0xF0u | (cp >> 18));
        byte(0x80u | ((cp >> 12) & 0x3Fu));
        byte(0x80u | ((cp >> 6) & 0x3Fu));
        byte(0x80u | (cp & 0x3Fu));
    }
}

}  // namespace detail

std::string quote(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The reserve covers only the unescaped case plus the two quotation marks; escapes grow the
    // string past it.
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Five bytes get short escapes. Any other byte is copied unchanged, including '/' and
        // bytes from 0x7F up, which the reader accepts back.
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 0x0F]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace corvandell::json
