/*
 * Checks that pathForName turns any display name into one file directly inside the given folder.
 * The table test pins exact results for separators, control bytes, multibyte characters at the
 * 80-byte cut, trimmed blanks and dots, the fallback name and device-like names. The second test
 * shows that folder, extension and fallback are used as passed. The third feeds 20000 random byte
 * strings and checks properties every result must keep.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "presets/files.hpp"

namespace {

using corvandell::files::pathForName;

// Keeps only the last path component, so each table row names just the file; folder, extension and
// fallback stay fixed.
std::string fileNameFor(const std::string& displayName) {
    return pathForName("/presets", displayName, ".ompreset", "Preset").filename().string();
}

struct NameCase {
    std::string display;
    std::string file;
};

// "x" + std::string(...) inserts into the temporary string, which GCC 12 at -O3 falsely reports as an
// overlapping copy.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(PathForName, MakesSafeFileNames) {
    // 100 bytes, cut to the first 80.
    const std::string letters100(100, 'a');
    // 79 bytes followed by a 2-byte character make 81 bytes; the character would cross the 80-byte
    // cut, so all of it is dropped.
    const std::string letters79(79, 'b');
    // Going by the rows, '/', '\\', ':', '*', '?', '"', '<', '>', '|' and bytes below 0x20 become
    // '-', while 0x7F and valid UTF-8 stay. Leading and trailing blanks and dots are removed, so
    // "../../etc/passwd" becomes "..-..-etc-passwd" and then "-..-etc-passwd". An empty result
    // takes "Preset". Names whose part before the first dot is con, nul, com3 or lpt9 in any case
    // gain a trailing '-', as "con." does after its dot is trimmed. COM0, LPT0, COM10, CONSOLE and
    // NULL are left unchanged.
    const NameCase cases[] = {
        {"Big Room", "Big Room.ompreset"},
        {"A/B: x?", "A-B- x-.ompreset"},
        {"\"*<>|\\", "------.ompreset"},
        {std::string("a\0b\tc\rd\ne\x1F"
                     "f\x7F",
                     12),
         "a-b-c-d-e-f\x7F.ompreset"},
        {"Caf\xC3\xA9 \xE2\x99\xAA", "Caf\xC3\xA9 \xE2\x99\xAA.ompreset"},
        {letters100, std::string(80, 'a') + ".ompreset"},
        {letters79 + "\xC3\xA9", letters79 + ".ompreset"},  // 2-byte character across the cut
        {std::string(78, 'c') + "\xE2\x99\xAA", std::string(78, 'c') + ".ompreset"},      // 3 bytes
        {std::string(77, 'd') + "\xF0\x9F\x8E\xB9", std::string(77, 'd') + ".ompreset"},  // 4 bytes
        {std::string(80, 'e') + "\xC3\xA9", std::string(80, 'e') + ".ompreset"},  // ends exactly at the cut
        {"x" + std::string(90, '\x80'), "Preset.ompreset"},  // no character starts at or before the cut
        {"  ..Hall.. ", "Hall.ompreset"},
        {"a . b", "a . b.ompreset"},
        {". .. .", "Preset.ompreset"},
        {"", "Preset.ompreset"},
        {"..", "Preset.ompreset"},
        {"../../etc/passwd", "-..-etc-passwd.ompreset"},
        {"/", "-.ompreset"},
        {"con", "con-.ompreset"},
        {"Com3", "Com3-.ompreset"},
        {"lpt9.old", "lpt9.old-.ompreset"},
        {"con.", "con-.ompreset"},
        {"nul", "nul-.ompreset"},
        {"COM0", "COM0.ompreset"},
        {"LPT0", "LPT0.ompreset"},
        {"CONSOLE", "CONSOLE.ompreset"},
        {"NULL", "NULL.ompreset"},
        {"COM10", "COM10.ompreset"},
    };
    // The display name is printed in quotes so that blanks, dots and an empty name are visible in
    // a failure message.
    for (const auto& c : cases) EXPECT_EQ(fileNameFor(c.display), c.file) << '"' << c.display << '"';
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif

// A blank-only name trims to empty and takes the fallback "F", and the folder and extension are
// joined without change.
TEST(PathForName, UsesFolderExtensionAndFallbackAsGiven) {
    EXPECT_EQ(pathForName("/a/b", "x", ".txt", "F"), std::filesystem::path("/a/b/x.txt"));
    EXPECT_EQ(pathForName("/a/b", " ", ".txt", "F"), std::filesystem::path("/a/b/F.txt"));
    // The fallback itself goes through the device-name check, so "aux" gains a '-'.
    EXPECT_EQ(pathForName("/a/b", "", ".txt", "aux"), std::filesystem::path("/a/b/aux-.txt"));
}

// Whatever bytes a name holds, its file lies directly in the folder and is neither hidden nor "." or "..".
TEST(PathForName, NeverLeavesTheFolder) {
    const std::filesystem::path folder = "/presets/user";
    // A fixed seed gives the same 20000 names on every run, so a failing round can be repeated.
    std::mt19937 random(2024);
    // The explicit length keeps the embedded NUL, at which a plain C string would end.
    const std::string interesting(
        "./\\ \0\n\r:*?\"<>|\x80\xBF\xC3\xE2\xF0\xFF"
        "abcCONPRNLUX19",
        34);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 99, so empty names and names past the 80-byte cut both occur.
        std::string name(random() % 100, ' ');
        for (char& c : name) {
            // Half the bytes come from the chosen set and the rest from all 256 values.
            c = random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random() % 256);
        }
        const auto path = pathForName(folder, name, ".ompreset", "Preset");
        const std::string file = path.filename().string();
        // Together with the next check, this means the result is one component directly under
        // folder: it neither climbs out nor nests deeper.
        ASSERT_EQ(path.parent_path(), folder) << name;
        ASSERT_EQ(path, folder / file) << name;
        ASSERT_NE(file, ".");
        ASSERT_NE(file, "..");
        ASSERT_NE(file.front(), '.') << name;
        ASSERT_EQ(file.find('/'), std::string::npos) << name;
        ASSERT_EQ(file.find('\0'), std::string::npos) << name;
        // This allows one byte more than the 80-byte stem cut, room for the single '-' that a
        // device-like stem can gain.
        ASSERT_LE(file.size(), 81 + std::string(".ompreset").size()) << name;
        // 9 is the length of ".ompreset", so stem is what pathForName built from the name.
        ASSERT_EQ(file.substr(file.size() - 9), ".ompreset");
        const std::string stem = file.substr(0, file.size() - 9);
        ASSERT_FALSE(stem.empty());
        ASSERT_NE(stem.back(), ' ');
        ASSERT_NE(stem.back(), '.');
        // The unsigned cast lets bytes 0x80 to 0xFF pass, so only control bytes below 0x20 fail;
        // 0x7F is allowed, as in the table.
        for (char c : stem) ASSERT_GE(static_cast<unsigned char>(c), 0x20u) << name;
    }
}

}  // namespace
