/*
 * Holds an ordered list of keyed entries, each an integer, a text or a byte blob, and converts it
 * to and from the byte layout described below. Every setter goes through slot, which reuses the
 * entry with the same key or appends a new one, so keys stay unique and entries keep the order in
 * which each key was first set. encode walks that order. decode rebuilds a ClassInfo by passing
 * each parsed entry back through the same setters, so a repeated key in the input leaves one entry
 * holding the last value. Getters return nothing when the key is absent or holds a different kind.
 */
#pragma once

// The class-info state of a component: a small key/value dictionary ("version", "type", "subtype",
// "manufacturer", "name", "data"). It crosses the component boundary as bytes:
//   u32 entry count, then per entry: u32 key length, key bytes, u8 kind, u32 value length, value bytes
// (little-endian; integers are 8-byte signed values, texts and data are raw bytes).

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace audiounit {

class ClassInfo {
public:
    // These numeric values are the kind byte that encode writes and decode checks, so changing
    // them changes the byte format.
    enum class Kind : uint8_t { kInteger = 0, kText = 1, kData = 2 };

    struct Entry {
        std::string key;
        Kind kind = Kind::kInteger;
        int64_t integer = 0;
        std::vector<uint8_t> bytes;  // text or data
    };

    // Switching an existing key to an integer clears its bytes, so an entry only ever carries the
    // value of its current kind.
    void setInteger(const std::string& key, int64_t value) {
        Entry& e = slot(key);
        e.kind = Kind::kInteger;
        e.integer = value;
        e.bytes.clear();
    }
    void setText(const std::string& key, const std::string& text) {
        Entry& e = slot(key);
        e.kind = Kind::kText;
        e.integer = 0;
        e.bytes.assign(text.begin(), text.end());
    }
    // Copies size bytes; with size zero the entry holds empty data.
    void setData(const std::string& key, const void* data, size_t size) {
        Entry& e = slot(key);
        e.kind = Kind::kData;
        e.integer = 0;
        const auto* p = static_cast<const uint8_t*>(data);
        e.bytes.assign(p, p + size);
    }

    // Linear search in insertion order; at most one entry can match because every setter goes
    // through slot.
    const Entry* find(const std::string& key) const {
        for (const Entry& e : mEntries)
            if (e.key == key) return &e;
        return nullptr;
    }
    std::optional<int64_t> integer(const std::string& key) const {
        const Entry* e = find(key);
        if (!e || e->kind != Kind::kInteger) return std::nullopt;
        return e->integer;
    }
    std::optional<std::string> text(const std::string& key) const {
        const Entry* e = find(key);
        if (!e || e->kind != Kind::kText) return std::nullopt;
        return std::string(e->bytes.begin(), e->bytes.end());
    }
    // The pointer refers into the entry list, so a later setter that appends a new key can
    // reallocate the list and leave the pointer dangling.
    const std::vector<uint8_t>* data(const std::string& key) const {
        const Entry* e = find(key);
        return e && e->kind == Kind::kData ? &e->bytes : nullptr;
    }
    const std::vector<Entry>& entries() const { return mEntries; }

    // Integers are always written with value length 8, least significant byte first: -1 becomes
    // eight 0xFF bytes, and 258 becomes 02 01 00 00 00 00 00 00.
    std::vector<uint8_t> encode() const {
        std::vector<uint8_t> out;
        putU32(out, static_cast<uint32_t>(mEntries.size()));
        for (const Entry& e : mEntries) {
            putU32(out, static_cast<uint32_t>(e.key.size()));
            out.insert(out.end(), e.key.begin(), e.key.end());
            out.push_back(static_cast<uint8_t>(e.kind));
            if (e.kind == Kind::kInteger) {
                putU32(out, 8);
                const auto v = static_cast<uint64_t>(e.integer);
                for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            } else {
                putU32(out, static_cast<uint32_t>(e.bytes.size()));
                out.insert(out.end(), e.bytes.begin(), e.bytes.end());
            }
        }
        return out;
    }

    // Null for anything malformed: a length past the end, an unknown kind, an integer not 8 bytes long.
    static std::optional<ClassInfo> decode(const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // A null buffer is accepted only with size zero; the count read below then fails, so empty
        // input also yields null.
        if (!p && size) return std::nullopt;
        size_t pos = 0;
        uint32_t count = 0;
        if (!getU32(p, size, pos, count)) return std::nullopt;
        ClassInfo info;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t keyLength = 0, valueLength = 0;
            // Every bound is checked as size - pos < n. pos never exceeds size, so the subtraction
            // cannot wrap, and a length running past the end is rejected before any byte is read.
            if (!getU32(p, size, pos, keyLength) || size - pos < keyLength) return std::nullopt;
            std::string key(reinterpret_cast<const char*>(p + pos), keyLength);
            pos += keyLength;
            // The kind byte must be present even when the value that follows is empty.
            if (size - pos < 1) return std::nullopt;
            const uint8_t kind = p[pos++];
            if (!getU32(p, size, pos, valueLength) || size - pos < valueLength) return std::nullopt;
            const uint8_t* value = p + pos;
            pos += valueLength;
            // Values other than 0, 1 and 2 fall to default and reject the whole input, not just
            // this entry.
            switch (static_cast<Kind>(kind)) {
                case Kind::kInteger: {
                    if (valueLength != 8) return std::nullopt;
                    uint64_t v = 0;
                    for (int b = 0; b < 8; ++b) v |= static_cast<uint64_t>(value[b]) << (8 * b);
                    // Using the setter means a duplicate key replaces the earlier entry in place,
                    // so entries() can end up shorter than count.
                    info.setInteger(key, static_cast<int64_t>(v));
                    break;
                }
                case Kind::kText:
                    info.setText(key, std::string(reinterpret_cast<const char*>(value), valueLength));
                    break;
                case Kind::kData:
                    info.setData(key, value, valueLength);
                    break;
                default:
                    return std::nullopt;
            }
        }
        return info;
    }

private:
    // A new entry starts as integer 0 at the end of the list, which fixes its position in encode's
    // output; the calling setter then overwrites its kind and value.
    Entry& slot(const std::string& key) {
        for (Entry& e : mEntries)
            if (e.key == key) return e;
        mEntries.push_back(Entry{key, Kind::kInteger, 0, {}});
        return mEntries.back();
    }
    // Little-endian: 0x01020304 is pushed as 04 03 02 01.
    static void putU32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Advances pos only on success; on failure neither v nor pos is changed.
    static bool getU32(const uint8_t* p, size_t size, size_t& pos, uint32_t& v) {
        if (size - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[pos + i]) << (8 * i);
        pos += 4;
        return true;
    }

    std::vector<Entry> mEntries;
};

}  // namespace audiounit
