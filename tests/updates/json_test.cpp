/*
 * Checks the JSON reader and quote function used for the update feed. The tests cover which texts
 * the grammar accepts, the tree it builds in input order, building only the members with given
 * keys, number and string parsing, escapes, nesting depth, independence from the locale and round
 * trips through quote. Most checks go through read(), which runs a Reader over the whole text, and
 * readsEveryWay adds the two key-filtered forms so that acceptance must hold however much is
 * built. Cases come as tables of texts and expected outcomes, widened by random damage and random
 * doubles. GermanNumbers builds a locale with a comma as decimal point at run time, and its test
 * is skipped when that cannot be done.
 */
#include "updates/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_environment.hpp"

namespace {

using corvandell::json::quote;
using corvandell::json::Value;
using corvandell::json::detail::Reader;

// Reader holds a pointer to text, and that text outlives the reader because both end within this
// call.
std::optional<Value> read(const std::string& text) { return Reader{&text}.document(); }

// Wraps inner in levels arrays, or in levels objects each with key k; nested('[', 2, "1") gives
// [[1]], and nested('{', 2, "1") gives {"k":{"k":1}}.
std::string nested(char open, int levels, const std::string& inner) {
    const std::string before = open == '[' ? "[" : "{\"k\":";
    const std::string after = open == '[' ? "]" : "}";
    std::string text;
    for (int i = 0; i < levels; ++i) text += before;
    text += inner;
    for (int i = 0; i < levels; ++i) text += after;
    return text;
}

// One grammar case: a label, the text, and whether the reader must accept it.
struct DocumentCase {
    const char* what;
    std::string text;
    bool accepted;
};

std::vector<DocumentCase> documentCases() {
    using namespace std::string_literals;
    // Counting the top-level value as depth 1, a value may sit at depth 9 but not at depth 10.
    // Eight arrays around 1 put the number at depth 9 and nine arrays put it at 10, while nine
    // arrays with an empty innermost one put that array at 9. Four arrays and four objects around
    // a string reach 9, and four and five reach 10. The 100000-level case must be refused without
    // exhausting the stack.
    return {
        {"empty text", "", false},
        {"only white space", "   ", false},
        {"object with a space each side", " {} ", true},
        {"all four white space bytes", "\r\n\t [ 1 ,\t2 ]\r\n ", true},
        {"form feed is not white space", "\f1", false},
        {"no-break space is not white space",
         "\xC2\xA0"
         "1",
         false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"trailing text", "{}x", false},
        {"two documents", "{}{}", false},
        {"trailing comma in array", "[1,]", false},
        {"trailing comma in object", R"({"a":1,})", false},
        {"missing comma", "[1 2]", false},
        {"missing colon", R"({"a" 1})", false},
        {"number as key", "{1:2}", false},
        {"members without comma", R"({"a":1 "b":2})", false},
        {"wrong closer for array", "[}", false},
        {"wrong closer for object", R"({"a":1])", false},
        {"lone closer", "]", false},
        {"open array", "[", false},
        {"open object", "{", false},
        {"key without value", R"({"a")", false},
        {"key and colon only", R"({"a":)", false},
        {"unterminated string", R"(["a)", false},
        {"literals", "[true,false,null]", true},
        {"cut true", "tru", false},
        {"cut false", "fals", false},
        {"cut null", "nul", false},
        {"true with tail", "trueX", false},
        {"wrong byte inside true", "trve", false},
        {"wrong byte inside false", "[fa1se]", false},
        {"wrong byte inside null", "{\"a\":nuLl}", false},
        {"true cut short inside an array", "[tru ]", false},
        {"capital literal", "True", false},
        {"NaN", "NaN", false},
        {"Infinity", "Infinity", false},
        {"minus Infinity", "-Infinity", false},
        {"string document", R"("a")", true},
        {"empty containers", R"([[],{},""])", true},
        {"raw tab in string", "\"a\tb\"", false},
        {"raw line feed in string", "\"a\nb\"", false},
        {"escaped tab and line feed", R"("a\tb\n")", true},
        {"UTF-8 kept", "\"\xC3\xA9\"", true},
        {"lone 0xFF kept", "\"\xFF\"", true},
        {"NUL outside a string", "[1]\0"s, false},
        {"eight arrays around a number", nested('[', 8, "1"), true},
        {"nine arrays around a number", nested('[', 9, "1"), false},
        {"nine arrays, the innermost empty", nested('[', 8, "[]"), true},
        {"ten arrays, the innermost empty", nested('[', 9, "[]"), false},
        {"eight objects around a number", nested('{', 8, "1"), true},
        {"nine objects around a number", nested('{', 9, "1"), false},
        {"nine objects, the innermost empty", nested('{', 8, "{}"), true},
        {"ten objects, the innermost empty", nested('{', 9, "{}"), false},
        {"mixed nesting at the limit", nested('[', 4, nested('{', 4, "\"x\"")), true},
        {"mixed nesting past the limit", nested('[', 4, nested('{', 5, "\"x\"")), false},
        {"deep nesting cannot exhaust the stack", nested('[', 100000, "1"), false},
    };
}

// Reading only some members, or none, checks what it drops as strictly as what it builds.
bool readsEveryWay(const std::string& text) {
    // An empty key list builds only the kind and a list of keys builds only matching top-level
    // members, yet each form must accept or refuse exactly the texts the full read does.
    const bool whole = read(text).has_value();
    EXPECT_EQ(Reader{&text}.document({}).has_value(), whole) << text;
    EXPECT_EQ(Reader{&text}.document({"k", "ombrithal"}).has_value(), whole) << text;
    return whole;
}

TEST(JsonDocument, AcceptsExactlyTheGrammar) {
    for (const auto& c : documentCases()) {
        EXPECT_EQ(readsEveryWay(c.text), c.accepted) << c.what;
    }
}

TEST(JsonDocument, BuildsTheTreeInInputOrder) {
    // The duplicate key b is kept twice, and members stay in text order, neither sorted nor
    // merged.
    const auto value = read(R"( {"b" : [1, "two", true, false, null, {}], "a":{"x":-2.5}, "b":"again"} )");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind, Value::kObject);
    ASSERT_EQ(value->members.size(), 3u);
    EXPECT_EQ(value->members[0].first, "b");
    EXPECT_EQ(value->members[1].first, "a");
    EXPECT_EQ(value->members[2].first, "b");
    const auto& items = value->members[0].second.items;
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].kind, Value::kNumber);
    EXPECT_EQ(items[0].number, 1.0);
    EXPECT_EQ(items[1].kind, Value::kString);
    EXPECT_EQ(items[1].text, "two");
    EXPECT_EQ(items[2].kind, Value::kBoolean);
    EXPECT_TRUE(items[2].boolean);
    EXPECT_EQ(items[3].kind, Value::kBoolean);
    EXPECT_FALSE(items[3].boolean);
    EXPECT_EQ(items[4].kind, Value::kNull);
    EXPECT_EQ(items[5].kind, Value::kObject);
    EXPECT_TRUE(items[5].members.empty());
    // at(0) throws instead of reading out of range if the object under a came back empty.
    EXPECT_EQ(value->members[1].second.members.at(0).second.number, -2.5);
    // Fields that do not belong to the kind keep their defaults.
    EXPECT_TRUE(items[1].items.empty());
    EXPECT_EQ(items[1].number, 0.0);
    EXPECT_TRUE(value->text.empty());
}

TEST(JsonDocument, OnlyTheMembersWithTheGivenKeysAreBuilt) {
    const std::string text = R"({"b":[1,{"c":2}],"a":{"x":[3]},"b":"again","c":4})";
    // z matches nothing and is ignored; both b members are built, while a and c are dropped.
    const auto some = Reader{&text}.document({"b", "z"});
    ASSERT_TRUE(some);
    ASSERT_EQ(some->kind, Value::kObject);
    ASSERT_EQ(some->members.size(), 2u);
    EXPECT_EQ(some->members[0].first, "b");
    // A kept member is whole, keys of any name inside it included.
    const auto& items = some->members[0].second.items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].number, 1.0);
    ASSERT_EQ(items[1].members.size(), 1u);
    EXPECT_EQ(items[1].members[0].first, "c");
    EXPECT_EQ(items[1].members[0].second.number, 2.0);
    EXPECT_EQ(some->members[1].first, "b");
    EXPECT_EQ(some->members[1].second.text, "again");

    // An array's items have no key: none is built.
    const std::string array = R"([1,[2],{"b":3}])";
    // A top-level array has no keys to match, so a filtered read gives an array of the right kind
    // with no items.
    const auto noItems = Reader{&array}.document({"b"});
    ASSERT_TRUE(noItems);
    EXPECT_EQ(noItems->kind, Value::kArray);
    EXPECT_TRUE(noItems->items.empty());
    const auto kindOnly = Reader{&text}.document({});
    ASSERT_TRUE(kindOnly);
    EXPECT_EQ(kindOnly->kind, Value::kObject);
    EXPECT_TRUE(kindOnly->members.empty());
    // A scalar document is built whole even with no keys, its escapes resolved.
    const std::string scalar = R"("s\u00e9")";
    EXPECT_EQ(Reader{&scalar}.document({})->text, "s\xC3\xA9");
}

TEST(JsonDocument, EveryProperPrefixOfAFeedFails) {
    const std::string feed =
        R"({"ombrithal":{"version":"1.2.0","page":"/a\u00e9\ud83d\ude00\"","n":[-1.5e3,0,true,false,null,{}]}})";
    ASSERT_TRUE(read(feed));
    // The feed is one object, so any cut ends before its closing brace and each length from 0, the
    // empty text, up to size - 1 must be refused.
    for (std::size_t n = 0; n < feed.size(); ++n) {
        EXPECT_FALSE(read(feed.substr(0, n))) << n;
    }
}

TEST(JsonDocument, DamagedFeedsNeverReadOutOfBounds) {
    // Run under the sanitizers, this finds any read past the text; the reader must stay total on any bytes.
    const std::string feed =
        R"({"ombrithal":{"version":"1.2.0","page":"/a\u00e9\ud83d\ude00","n":[-1.5e3,0,true,false,null,[{}]]}})";
    // Bytes chosen from the feed's own syntax, so that damage often leaves the text close to
    // valid, plus white space and a few control and high bytes.
    const char alphabet[] = "{}[]:,\"\\u0123456789abcdefABCDEF.eE+-tfnrl \t\n\x01\x80\xFF";
    // A fixed seed makes every run try the same damaged texts.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string damaged = feed;
        // One to three edits, each replacing, inserting or deleting one byte at a random place.
        for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
            const std::size_t at = random() % damaged.size();
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
                case 0:
                    damaged[at] = c;
                    break;
                case 1:
                    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    damaged.erase(at, 1);
                    break;
            }
        }
        // White space around a document never changes whether it reads.
        EXPECT_EQ(readsEveryWay(damaged), read(" \r\n" + damaged + "\t ").has_value()) << damaged;
    }
}

struct NumberCase {
    const char* text;
    double expected;
};

// Expected values are written as the same C++ literals, so the reader must round to nearest like
// them; 1e999 overflows to infinity, 1e-400 underflows to zero, and 4.9e-324 is the smallest
// subnormal.
const NumberCase kNumbers[] = {
    {"0", 0.0},
    {"-0", -0.0},
    {"0.5", 0.5},
    {"-12.5", -12.5},
    {"1e5", 1e5},
    {"1E-5", 1E-5},
    {"12.50e+3", 12500.0},
    {"0e0", 0.0},
    {"123456789012345678901234567890", 123456789012345678901234567890.0},
    {"0.1", 0.1},
    {"1e999", std::numeric_limits<double>::infinity()},
    {"-1e999", -std::numeric_limits<double>::infinity()},
    {"1e-400", 0.0},
    {"4.9e-324", std::numeric_limits<double>::denorm_min()},
};

// Forms outside the grammar: leading zeros, a plus sign, a missing digit before or after the point
// or in the exponent, hex, a doubled sign, exponent or point, a non-ASCII character and digit
// separators.
const char* const kNotNumbers[] = {"01",  "-01", "+1",  ".5",   "1.",   "1.e5", "1e",    "1e+", "1E-",  "-",
                                   "- 1", "--1", "-.5", "0x10", "1ee5", "0.5.", "1e5.5", "٣",   "1_000"};

// Shared with the locale test, so the same tables show that reading ignores the decimal point of
// the current locale.
void expectNumbersRead() {
    for (const auto& c : kNumbers) {
        const auto value = read(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->kind, Value::kNumber) << c.text;
        EXPECT_EQ(value->number, c.expected) << c.text;
        // signbit tells -0 from 0, which == cannot, so -0 must keep its sign.
        EXPECT_EQ(std::signbit(value->number), std::signbit(c.expected)) << c.text;
        // The same number inside an array, where the grammar, not the end of the text, must stop it.
        const auto inArray = read(std::string("[") + c.text + ",1]");
        ASSERT_TRUE(inArray) << c.text;
        EXPECT_EQ(inArray->items.at(0).number, c.expected) << c.text;
    }
    for (const char* text : kNotNumbers) {
        EXPECT_FALSE(read(text)) << text;
        // Inside brackets the end of the text cannot end the number, so the grammar itself must
        // refuse it.
        EXPECT_FALSE(read(std::string("[") + text + "]")) << text;
    }
}

TEST(JsonNumber, FollowsTheGrammarAndRoundsToNearest) { expectNumbersRead(); }

TEST(JsonNumber, ShortestRoundTripTextGivesBackTheSameDouble) {
    // Fixed seed, 2000 random bit patterns spanning all exponents; NaN and infinities are skipped
    // because %.17g does not print them as JSON numbers.
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        char text[64];
        // %.17g prints enough digits for any double to read back to exactly the same value.
        std::snprintf(text, sizeof text, "%.17g", d);
        const auto value = read(text);
        ASSERT_TRUE(value) << text;
        // memcmp compares the bits, so a -0 read as 0 would fail here where == would pass.
        EXPECT_EQ(std::memcmp(&value->number, &d, sizeof d), 0) << text;
    }
}

// A host may set a numeric locale whose decimal point is a comma; the feed must read the same.
class GermanNumbers : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto folder = ombrithal::testing::freshFolder("locale");
        // localedef compiles a de_DE locale into a fresh folder, and LOCPATH points the C library
        // there, so no locale installed on the system is needed.
        const std::string command = "localedef -i de_DE -f ISO-8859-1 '" +
                                    (folder / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ::setenv("LOCPATH", folder.c_str(), 1);
        // system gives -1 only when no command could run at all; a failed localedef shows up as
        // setlocale returning null, and either case skips the test.
        if (status == -1 || std::setlocale(LC_NUMERIC, "de_DE.ISO-8859-1") == nullptr) {
            GTEST_SKIP() << "no German locale can be made here (localedef and de_DE sources)";
        }
        // Together with the strtod check, confirms that the locale really moved the decimal point:
        // strtod now stops at the dot and reads 0.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the locale does not move the decimal point";
    }
    void TearDown() override {
        // Restores the C locale, since later tests share the process and must read numbers with a
        // dot.
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
    }
};

TEST_F(GermanNumbers, ReadAsInTheCLocale) {
    const auto half = read("0.5");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->number, 0.5);
    // A comma is never a decimal point in JSON, so 0,5 is a number followed by trailing text.
    EXPECT_FALSE(read("0,5"));
    const auto pair = read("[1,2]");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->items.size(), 2u);
    expectNumbersRead();
}

struct EscapeCase {
    const char* literal;
    std::string bytes;
};

// The cases cover every UTF-8 length: escapes below 0x80 give one byte, up to 0x7FF two, up to
// 0xFFFF three, and surrogate pairs four, with hex digits in either case. Unescaped bytes pass
// through unchanged, whether or not they form valid UTF-8.
std::vector<EscapeCase> escapeCases() {
    using namespace std::string_literals;
    return {
        {R"("\"")", "\""},
        {R"("\/")", "/"},
        {R"("\\")", "\\"},
        {R"("\b\f\n\r\t")", "\x08\x0C\x0A\x0D\x09"},
        {R"("a\u0000b")", "a\0b"s},
        {R"("\u0041")", "A"},
        {R"("\u007f")", "\x7F"},
        {R"("\u0080")", "\xC2\x80"},
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\u00E9")", "\xC3\xA9"},
        {R"("\u07ff")", "\xDF\xBF"},
        {R"("\u0800")", "\xE0\xA0\x80"},
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {R"("\uffff")", "\xEF\xBF\xBF"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
        {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
        {"\"x\xC3\xA9\xFF\x7Fy\"", "x\xC3\xA9\xFF\x7Fy"},
    };
}

// Refused: a high surrogate alone or followed by anything but a low surrogate escape, a low
// surrogate alone, fewer than four hex digits, unknown escape letters, and a backslash at the end
// of the text.
const char* const kBadEscapes[] = {
    R"("\ud83d")",       R"("\ud83d\u0041")", R"("\ud83d\ud83d")", R"("\ude00")", R"("\ud83dx\ude00")",
    R"("\ud83d\")",      R"("\ud83d\u")",     R"("\ud83d\ude0")",  R"("\u12")",   R"("\u12g4")",
    R"("\x")",           R"("\U00e9")",       R"("\a")",           R"("\)",       R"("\u00e)",
    R"("\ud83d\\ude00")"};

TEST(JsonString, ResolvesEscapesToUtf8) {
    for (const auto& c : escapeCases()) {
        const auto value = read(c.literal);
        ASSERT_TRUE(value) << c.literal;
        EXPECT_EQ(value->kind, Value::kString);
        EXPECT_EQ(value->text, c.bytes) << c.literal;
    }
    for (const char* literal : kBadEscapes) {
        EXPECT_FALSE(read(literal)) << literal;
    }
}

TEST(JsonString, RefusesRawControlBytesAndKeepsAllOthers) {
    // Every byte except quote and backslash as a one-byte string: those below 0x20 are refused,
    // and all others, 0x7F and high bytes included, are kept as they are.
    for (int b = 0; b < 256; ++b) {
        if (b == '"' || b == '\\') continue;
        const std::string text = std::string("\"") + static_cast<char>(b) + "\"";
        const auto value = read(text);
        if (b < 0x20) {
            EXPECT_FALSE(value) << b;
        } else {
            ASSERT_TRUE(value) << b;
            EXPECT_EQ(value->text, std::string(1, static_cast<char>(b))) << b;
        }
    }
}

TEST(JsonString, AppendsAtPosWithoutSkippingWhiteSpace) {
    const std::string text = R"( "b")";
    Reader reader{&text};
    std::string out = "a";
    // The string reader starts exactly at pos, here the space, so it fails instead of skipping
    // white space.
    EXPECT_FALSE(reader.string(out));
    reader.pos = 1;
    // It appends to out instead of replacing it, and leaves pos just past the closing quote.
    EXPECT_TRUE(reader.string(out));
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(reader.pos, text.size());
}

TEST(JsonValue, StringTakesTheFirstMemberWithTheKeyOnly) {
    using namespace std::string_literals;
    const auto numberFirst = read(R"({"a":1,"a":"x"})");
    ASSERT_TRUE(numberFirst);
    ASSERT_EQ(numberFirst->members.size(), 2u);
    EXPECT_EQ(numberFirst->members[1].second.text, "x");
    // string() looks only at the first member with the key, so a number there gives nullopt even
    // though a later duplicate is a string.
    EXPECT_EQ(numberFirst->string("a"), std::nullopt);

    const auto stringFirst = read(R"({"a":"x","a":"y","b":{"c":"d"}})");
    ASSERT_TRUE(stringFirst);
    EXPECT_EQ(stringFirst->string("a"), "x");
    // Only a string value counts, keys inside nested objects are not searched, and keys match
    // case-sensitively.
    EXPECT_EQ(stringFirst->string("b"), std::nullopt);
    EXPECT_EQ(stringFirst->string("c"), std::nullopt);
    EXPECT_EQ(stringFirst->string("A"), std::nullopt);

    const auto nulKey = read(R"({"k\u0000":"nul","k":"plain"})");
    ASSERT_TRUE(nulKey);
    // Keys are compared at their full length, so an escaped NUL makes a different key from plain
    // k.
    EXPECT_EQ(nulKey->string("k"), "plain");
    EXPECT_EQ(nulKey->string("k\0"s), "nul");

    const auto array = read(R"(["a","x"])");
    ASSERT_TRUE(array);
    // string() on an array, or on a default Value, finds nothing.
    EXPECT_EQ(array->string("a"), std::nullopt);
    EXPECT_EQ(Value{}.string(""), std::nullopt);
}

TEST(JsonQuote, WritesTheFixedEscapes) {
    using namespace std::string_literals;
    EXPECT_EQ(quote("a\t\x01\"\\/\x7F\xC3\xA9"), "\"a\\t\\u0001\\\"\\\\/\x7F\xC3\xA9\"");
    EXPECT_EQ(quote(""), "\"\"");
    EXPECT_EQ(quote("\x08\x0C\n\r\x1F"), R"("\u0008\u000c\n\r\u001f")");
    EXPECT_EQ(quote("\0"s), R"("\u0000")");
}

TEST(JsonQuote, EveryByteRoundTripsThroughTheReader) {
    std::string all;
    // Each single byte, once quoted, must read back to itself, consume the whole quoted text and
    // leave no raw control byte; afterwards all 256 bytes in one string must round-trip as well.
    for (int b = 0; b < 256; ++b) {
        const std::string bytes(1, static_cast<char>(b));
        all += bytes;
        const std::string quoted = quote(bytes);
        Reader reader{&quoted};
        std::string out;
        ASSERT_TRUE(reader.string(out)) << b;
        EXPECT_EQ(out, bytes) << b;
        EXPECT_EQ(reader.pos, quoted.size()) << b;
        // The cast to unsigned char makes high bytes compare as large, so only control bytes can
        // fail here.
        for (const char c : quoted) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << b;
    }
    const std::string quoted = quote(all);
    const auto value = read(quoted);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, all);

    // Random strings of 0 to 63 arbitrary bytes, from a fixed seed.
    std::mt19937 random(8);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const auto back = read(quote(bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->text, bytes);
    }
}

TEST(JsonReader, AppendUtf8CoversEveryLength) {
    struct Case {
        unsigned cp;
        const char* bytes;
    };
    const Case cases[] = {{0x24, "\x24"},
                          {0x7F, "\x7F"},
                          {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"},
                          {0xFFFF, "\xEF\xBF\xBF"},
                          {0x10000, "\xF0\x90\x80\x80"},
                          {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        std::string out = "x";
        // appendUtf8 is a static of Reader; each case sits at the edge of an encoding length, from
        // one to four bytes, and the x prefix shows that it appends.
        Reader::appendUtf8(out, c.cp);
        EXPECT_EQ(out, std::string("x") + c.bytes) << c.cp;
    }
}

}  // namespace
