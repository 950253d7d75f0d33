#pragma once

namespace corvandell::dsp {

// One second-order section normalised so that a0 = 1. The defaults pass the signal through unchanged.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The two state values of a section run in transposed direct form II; they start at zero.
struct BiquadState {
    double s1 = 0.0;
    double s2 = 0.0;

    double process(const BiquadCoefficients& c, double x) {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() { s1 = s2 = 0.0; }
};

}  // namespace corvandell::dsp
