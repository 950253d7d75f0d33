#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small, strict JSON reader and the string quoting the update files need. Strings stay raw bytes: escapes
// are resolved (escaped characters as UTF-8), everything else is kept exactly as it stood; UTF-8 is not
// validated.
namespace corvandell::json {

struct Value {
    static constexpr int kNull = 0;
    static constexpr int kBoolean = 1;
    static constexpr int kNumber = 2;
    static constexpr int kString = 3;
    static constexpr int kArray = 4;
    static constexpr int kObject = 5;

    int kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    // A list, not a map: input order and every duplicate key are kept.
    std::vector<std::pair<std::string, Value>> members;

    // The text of the first member with this key, when this is an object and that member is a string. Later
    // members with the same key are never looked at.
    std::optional<std::string> string(const std::string& key) const;
};

namespace detail {

// A cursor over one text, used for one document() call and then dropped: Reader{&text}.document().
struct Reader {
    // A value may lie at most this many levels below the document's value.
    static constexpr int kMaxDepth = 8;

    const std::string* text = nullptr;  // not owned; must outlive the reader
    std::size_t pos = 0;                // next unread byte
    // The keys of the members kept at the top, set by document(keys) for its call; null keeps them all.
    const std::initializer_list<std::string_view>* topKeys = nullptr;

    // One value and nothing but white space after it; empty on any failure.
    std::optional<Value> document();
    // The same, but of what lies inside the document's value only its members with one of these keys are kept,
    // whole; the other members, an array's items, and everything inside them are read as strictly and dropped
    // without building anything. With no keys, the text is checked and an object or array comes back empty.
    std::optional<Value> document(std::initializer_list<std::string_view> keys);

    // On failure these leave pos where reading stopped and their output partly filled.
    bool string(std::string& out);  // starts exactly at pos; appends the decoded bytes
    bool hex4(unsigned& out);

    static void appendUtf8(std::string& out, unsigned cp);

  private:
    // A null output reads the value as strictly and keeps nothing of it.
    bool parse(Value* out, int depth);
    bool atEnd() const { return pos >= text->size(); }
    void skipWhiteSpace();
    bool literal(const char* word);
    bool number(Value* out);
    bool object(Value* out, int depth);
    bool array(Value* out, int depth);
    bool string(std::string* out);
    bool escape(std::string* out);
    std::size_t rawStringLength() const;
    // Whether a member with this key (null for an array's item) of a container at this depth is built.
    bool keeps(const std::string* key, int depth) const;
};

}  // namespace detail

// The argument as a JSON string literal, quotation marks included. Reading it back gives the same bytes.
std::string quote(const std::string& bytes);

}  // namespace corvandell::json
