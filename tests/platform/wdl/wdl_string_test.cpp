/*
 * Tests WDL_String copying with a length limit, formatting with a cap, and formatting that keeps a
 * decimal point whatever the process locale.
 */
#include "platform/wdl/wdl_string.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(WdlString, SetCopiesUpToTheLimit) {
    WDL_String s;
    s.Set("reverb", 3);
    EXPECT_STREQ(s.Get(), "rev");
    s.Set("hall");
    EXPECT_STREQ(s.Get(), "hall");
    // A null source leaves an empty string.
    s.Set(nullptr);
    EXPECT_STREQ(s.Get(), "");
}

TEST(WdlString, SetFormattedCutsAtTheLimit) {
    WDL_String s;
    s.SetFormatted(64, "%d ms", 250);
    EXPECT_STREQ(s.Get(), "250 ms");
    s.SetFormatted(4, "%s", "1234567");
    EXPECT_STREQ(s.Get(), "1234");
    // A limit of 0 does not cut: all 5000 characters are kept.
    s.SetFormatted(0, "%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(s.GetLength(), 5000);
}

// Whatever locale the host sets, numbers read with a point.
TEST(WdlString, SetFormattedIgnoresTheProcessLocale) {
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char* name : candidates) {
        // The first locale the system accepts is kept; if none is, the test runs in the current
        // one.
        if (std::setlocale(LC_ALL, name)) break;
    }
    WDL_String s;
    s.SetFormatted(32, "%.2f", 1.5);
    // The locale is restored before the check, so a failure cannot leave it changed for later
    // tests.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_STREQ(s.Get(), "1.50");
}

}  // namespace
