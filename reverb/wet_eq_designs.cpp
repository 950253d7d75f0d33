/*
 * Computes second-order coefficient sets for a low shelf, a peaking band and a high shelf from a
 * frequency, a gain in dB and the sample rate, and gives the magnitude of any such set at one
 * frequency. Each design first turns the frequency into the sine and cosine of its angle, capped
 * at kWetEqMaxFrequencyRatio of the sample rate, then divides all five values by a0, so the set is
 * stored with a leading denominator term of 1. biquadResponseDb reads the set in that normalised
 * form.
 */
#include "reverb/wet_eq_designs.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace ombrithal::dsp {

namespace {

using corvandell::dsp::BiquadCoefficients;

// Shelf slope 1; the constant is part of the product's curve, not a rounded sqrt(2).
constexpr double kShelfSlopeDivisor = 1.414;

struct Angle {
    double s;
    double c;
};

// The cap applies before the angle is taken: at 48 kHz a 30 kHz request becomes 23520 Hz, so w is
// about 3.079 rad. There is no lower bound, so 0 Hz gives s = 0 and c = 1.
Angle angleFor(double frequency, double sampleRate) {
    const double w =
        2.0 * std::numbers::pi * std::min(kWetEqMaxFrequencyRatio * sampleRate, frequency) / sampleRate;
    return {std::sin(w), std::cos(w)};
}

}  // namespace

BiquadCoefficients wetEqLowShelf(double frequency, double gainDb, double sampleRate) {
    const auto [s, c] = angleFor(frequency, sampleRate);
    // A is the square root of the linear gain: +6 dB gives about 1.41, and 0 dB gives exactly 1.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt(A) * s / kShelfSlopeDivisor;
    // At A = 1 the shelf is flat: a0 = 2 + beta, and each numerator value equals its denominator
    // counterpart, for example b1 = a1 = -4c/a0.
    const double a0 = (A + 1.0) + (A - 1.0) * c + beta;
    return {A * ((A + 1.0) - (A - 1.0) * c + beta) / a0, 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0,
            A * ((A + 1.0) - (A - 1.0) * c - beta) / a0, -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0,
            ((A + 1.0) + (A - 1.0) * c - beta) / a0};
}

BiquadCoefficients wetEqPeak(double frequency, double gainDb, double q, double sampleRate) {
    const auto [s, c] = angleFor(frequency, sampleRate);
    const double A = std::pow(10.0, gainDb / 40.0);
    // alpha shrinks as q grows, which narrows the band; q must not be zero. At 1 kHz, 48 kHz and q
    // = 1, alpha is about 0.0653.
    const double alpha = s / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    // The two middle values are both -2c/a0. With A = 1 the numerator matches the denominator, so
    // the band is flat.
    return {(1.0 + alpha * A) / a0, -2.0 * c / a0, (1.0 - alpha * A) / a0, -2.0 * c / a0,
            (1.0 - alpha / A) / a0};
}

BiquadCoefficients wetEqHighShelf(double frequency, double gainDb, double sampleRate) {
    const auto [s, c] = angleFor(frequency, sampleRate);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double beta = 2.0 * std::sqrt(A) * s / kShelfSlopeDivisor;
    // Mirrors the low shelf with the signs of the (A - 1)c terms swapped, which moves the boost or
    // cut to the top.
    const double a0 = (A + 1.0) - (A - 1.0) * c + beta;
    return {A * ((A + 1.0) + (A - 1.0) * c + beta) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
            A * ((A + 1.0) + (A - 1.0) * c - beta) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
            ((A + 1.0) - (A - 1.0) * c - beta) / a0};
}

double biquadResponseDb(const BiquadCoefficients& c, double frequency, double sampleRate) {
    // Unlike the designs, the frequency is used as given, without the cap.
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);  // e^-jw
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = c.b0 + c.b1 * z1 + c.b2 * z2;
    const std::complex<double> denominator = 1.0 + c.a1 * z1 + c.a2 * z2;
    // The ratio is evaluated on the unit circle. A numerator of zero magnitude gives negative
    // infinity from log10.
    return 20.0 * std::log10(std::abs(numerator) / std::abs(denominator));
}

}  // namespace ombrithal::dsp
