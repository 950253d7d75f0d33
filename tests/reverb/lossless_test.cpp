#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "reverb/lossless.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {
namespace {

ReverbVariant recipe(double shortestMs, double longestMs) {
    ReverbVariant v = kReverbVariants[0].params;
    v.shortestDelayMs = shortestMs;
    v.longestDelayMs = longestMs;
    return v;
}

TEST(DelayLines, LengthTable) {
    struct Case {
        double shortestMs, longestMs, sampleRate;
        std::array<int, kLineCount> expected;
    };
    const Case cases[] = {
        {10, 40, 48000, {487, 541, 577, 641, 701, 769, 839, 919, 1009, 1103, 1213, 1327, 1459, 1597, 1753, 1931}},
        {10, 40, 44100, {443, 487, 541, 587, 641, 701, 769, 853, 929, 1013, 1117, 1223, 1361, 1471, 1609, 1777}},
        {50, 160, 48000,
         {2411, 2609, 2803, 3037, 3299, 3539, 3823, 4133, 4463, 4831, 5227, 5639, 6089, 6577, 7109, 7681}},
        {5, 20, 48000, {241, 263, 293, 317, 347, 383, 419, 461, 503, 557, 607, 673, 733, 809, 877, 967}},
        // So low a rate that the shortest delay is under 2 samples: 2, 3, then primes.
        {10, 40, 100, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::delayLineLengths(recipe(c.shortestMs, c.longestMs), c.sampleRate), c.expected)
            << c.shortestMs << "/" << c.longestMs << " ms at " << c.sampleRate;
    }
}

TEST(NetworkSigns, SeedTwo) {
    const auto signs = detail::networkSigns(2);
    const std::array<double, kLineCount> gains{-1, -1, -1, 1, -1, -1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1};
    const std::array<double, kLineCount> outputs{1, -1, 1, -1, -1, 1, 1, -1, 1, 1, -1, 1, -1, 1, -1, 1};
    for (int k = 0; k < kLineCount; ++k) {
        EXPECT_EQ(signs.inputGains[k], 0.25 * gains[k]) << k;
        EXPECT_EQ(signs.outputSigns[k], outputs[k]) << k;
    }
}

}  // namespace
}  // namespace ombrithal::dsp
