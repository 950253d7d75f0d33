#pragma once

#include "reverb/biquad.hpp"

namespace ombrithal::dsp {

// The wet equaliser's three filter designs (Audio EQ Cookbook), shared by the equaliser and the curve the
// editor draws of it. Frequencies are held at most this fraction of the sample rate.
inline constexpr double kWetEqMaxFrequencyRatio = 0.49;

corvandell::dsp::BiquadCoefficients wetEqLowShelf(double frequency, double gainDb, double sampleRate);
corvandell::dsp::BiquadCoefficients wetEqPeak(double frequency, double gainDb, double q, double sampleRate);
corvandell::dsp::BiquadCoefficients wetEqHighShelf(double frequency, double gainDb, double sampleRate);

// Magnitude response of one section at f Hz, in dB.
double biquadResponseDb(const corvandell::dsp::BiquadCoefficients& c, double frequency, double sampleRate);

}  // namespace ombrithal::dsp
