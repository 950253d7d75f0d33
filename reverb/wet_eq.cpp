#include "reverb/wet_eq.hpp"

#include <algorithm>
#include <cmath>

namespace ombrithal::dsp {

namespace {

using corvandell::dsp::BiquadCoefficients;

// Frequencies and Q move in equal ratios per unit of time.
bool glideGeometric(double& x, double t, double k) {
    if (x == t) return false;
    if (!(x > 0.0) || !(t > 0.0)) {
        x = t;  // no ratio to glide along
        return true;
    }
    x = std::exp(std::log(x) + (std::log(t) - std::log(x)) * k);
    if (std::fabs(x - t) <= WetEq::kFrequencySnap * t) x = t;
    return true;
}

bool glideLinear(double& x, double t, double k) {
    if (x == t) return false;
    x = x + (t - x) * k;
    if (std::fabs(x - t) <= WetEq::kGainSnapDb) x = t;
    return true;
}

// Both channels of a band in one pass: the two recursions are independent, so they overlap in time.
void run(WetEq::Section& left, WetEq::Section& right, double* leftSamples, double* rightSamples, int n) {
    // Local copies: the samples may not alias the sections as far as the compiler knows.
    const BiquadCoefficients cl = left.coefficients;
    const BiquadCoefficients cr = right.coefficients;
    corvandell::dsp::BiquadState sl = left.state;
    corvandell::dsp::BiquadState sr = right.state;
    for (int i = 0; i < n; ++i) {
        leftSamples[i] = sl.process(cl, leftSamples[i]);
        rightSamples[i] = sr.process(cr, rightSamples[i]);
    }
    left.state = sl;
    right.state = sr;
}

}  // namespace

void WetEq::writeBand(Band band, const BiquadCoefficients& c, double gainDb, bool& active) {
    const bool nowActive = gainDb != 0.0;
    for (auto& channel : sections) {
        Section& section = channel[band];
        if (nowActive && !active) {
            // A band that comes back into use starts from rest.
            section.state.reset();
        }
        section.coefficients = c;
    }
    active = nowActive;
}

void WetEq::design() {
    const Settings& s = current;
    writeBand(kLow, wetEqLowShelf(s.lowFreq, s.lowGain, sampleRate), s.lowGain, lowActive);
    writeBand(kMid, wetEqPeak(s.midFreq, s.midGain, s.midQ, sampleRate), s.midGain, midActive);
    writeBand(kHigh, wetEqHighShelf(s.highFreq, s.highGain, sampleRate), s.highGain, highActive);
}

void WetEq::glide(int n) {
    if (n <= 0) return;  // a step of no time moves nothing
    if (current == target) return;
    const double k = 1.0 - std::exp(-n / (kGlideSeconds * sampleRate));
    Settings& c = current;
    const Settings& t = target;
    bool moved = false;
    moved |= glideGeometric(c.lowFreq, t.lowFreq, k);
    moved |= glideLinear(c.lowGain, t.lowGain, k);
    moved |= glideGeometric(c.midFreq, t.midFreq, k);
    moved |= glideLinear(c.midGain, t.midGain, k);
    moved |= glideGeometric(c.midQ, t.midQ, k);
    moved |= glideGeometric(c.highFreq, t.highFreq, k);
    moved |= glideLinear(c.highGain, t.highGain, k);
    if (moved) design();
}

void WetEq::process(double* left, double* right, int n) {
    glide(n);
    if (n <= 0) return;
    const bool active[kBands] = {lowActive, midActive, highActive};
    for (int band = 0; band < kBands; ++band) {
        if (!active[band]) continue;
        run(sections[0][band], sections[1][band], left, right, n);
    }
}

void WetEq::prepare(double newSampleRate) {
    sampleRate = newSampleRate;
    for (auto& channel : sections) {
        for (Section& section : channel) {
            section.state.reset();
        }
    }
    startAtTarget();
}

void WetEq::startAtTarget() {
    current = target;
    design();
}

}  // namespace ombrithal::dsp
