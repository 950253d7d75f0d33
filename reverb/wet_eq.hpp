#pragma once

#include "reverb/biquad.hpp"
#include "reverb/wet_eq_designs.hpp"

namespace ombrithal::dsp {

// Three-band equaliser on the wet pair: low shelf, peak, high shelf. Settings glide towards the target with a
// 10 ms time constant; a band at 0 dB is skipped. Audio thread only (and the owner's reset while audio is
// idle).
class WetEq {
  public:
    struct Settings {
        double lowFreq = 200.0;   // Hz
        double lowGain = 0.0;     // dB
        double midFreq = 1000.0;  // Hz
        double midGain = 0.0;     // dB
        double midQ = 1.0;
        double highFreq = 5000.0;  // Hz
        double highGain = 0.0;     // dB

        bool operator==(const Settings&) const = default;
    };

    // One second-order section with its transposed direct form II memories.
    struct Section {
        corvandell::dsp::BiquadCoefficients coefficients;  // pass-through until designed
        corvandell::dsp::BiquadState state;
    };

    enum Band { kLow = 0, kMid = 1, kHigh = 2 };
    static constexpr int kChannels = 2;
    static constexpr int kBands = 3;
    static constexpr double kGlideSeconds = 0.01;
    static constexpr double kFrequencySnap = 1e-4;  // relative to the target
    static constexpr double kGainSnapDb = 1e-4;
    static constexpr double kMaxFrequencyRatio = kWetEqMaxFrequencyRatio;  // of the sample rate

    // Recomputes all six sections from `current` and updates the active flags.
    void design();
    // One glide step of n samples towards `target`; designs again when anything moved.
    void glide(int n);
    // glide(n), then filters both channels in place (two separate buffers).
    void process(double* left, double* right, int n);
    // The owner's reset: starts at the target settings without a glide, memories cleared.
    void prepare(double newSampleRate);
    // The current settings become the target ones at once, without a glide.
    void startAtTarget();
    // Every band at 0 dB and nothing to glide: process would leave the signal as it is.
    bool passesThrough() const { return !lowActive && !midActive && !highActive && current == target; }

    Settings current;
    Settings target;  // written by the owner
    Section sections[kChannels][kBands];
    bool lowActive = false;
    bool midActive = false;
    bool highActive = false;
    double sampleRate = 48000.0;

  private:
    void writeBand(Band band, const corvandell::dsp::BiquadCoefficients& c, double gainDb, bool& active);
};

}  // namespace ombrithal::dsp
