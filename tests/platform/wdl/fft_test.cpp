/*
 * Checks wdl::RealFft against a direct DFT and against its own inverse, and checks the sizes it
 * refuses. forSize is expected to return one shared plan per size, so the test compares addresses
 * from two lookups. The spectrum is read as interleaved real and imaginary pairs for bins 0
 * through size/2, which is why it holds size + 2 floats.
 */
#include "platform/wdl/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Against a direct DFT, and back again, for every size the engines use in the head.
TEST(RealFft, MatchesTheDftAndInvertsScaledBySize) {
    // A fixed seed gives the same random input, and so the same failure, on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int size : {2, 32, 64, 256, 512, 4096}) {
        const wdl::RealFft& fft = wdl::RealFft::forSize(size);
        EXPECT_EQ(&fft, &wdl::RealFft::forSize(size));
        auto time = wdl::allocateFloats(std::size_t(size));
        auto spectrum = wdl::allocateFloats(std::size_t(size + 2));
        auto back = wdl::allocateFloats(std::size_t(size));
        for (int i = 0; i < size; ++i) time[std::size_t(i)] = value(random);
        fft.forward(time.get(), spectrum.get());
        // Bins run to size/2 inclusive: for size 2 that is bins 0 and 1.
        for (int k = 0; k <= size / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < size; ++i) {
                const double w = 2.0 * M_PI * double(k) * double(i) / double(size);
                re += time[std::size_t(i)] * std::cos(w);
                im -= time[std::size_t(i)] * std::sin(w);
            }
            // The tolerance grows with the square root of the size: size 4096 allows 1e-4 × 64 =
            // 0.0064.
            ASSERT_NEAR(spectrum[std::size_t(2 * k)], re, 1e-4 * std::sqrt(size)) << size << " bin " << k;
            ASSERT_NEAR(spectrum[std::size_t(2 * k + 1)], im, 1e-4 * std::sqrt(size)) << size << " bin " << k;
        }
        fft.inverse(spectrum.get(), back.get());
        for (int i = 0; i < size; ++i) {
            // The inverse leaves its output multiplied by the size, so dividing by the size must
            // give back the input within 1e-5.
            ASSERT_NEAR(back[std::size_t(i)] / float(size), time[std::size_t(i)], 1e-5)
                << size << " at " << i;
        }
    }
}

TEST(RealFft, RefusesSizesThatAreNotPowersOfTwo) {
    EXPECT_THROW(wdl::RealFft::forSize(0), std::invalid_argument);
    // 96 is a multiple of 32 but not a power of two, so it must throw as zero does.
    EXPECT_THROW(wdl::RealFft::forSize(96), std::invalid_argument);
}

}  // namespace
