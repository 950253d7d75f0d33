#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "reverb/biquad.hpp"
#include "reverb/stop_request.hpp"

namespace ombrithal::dsp::detail {

inline constexpr int kEdgeCount = 8;
inline constexpr int kSplitBandCount = kEdgeCount + 1;

// Splits a signal into nine octave bands with zero-phase fourth-order Butterworth crossovers: each band is
// the remainder low-passed at its upper edge, and the remainder is then high-passed at that edge.
struct BandSplitter {
    // Geometric means of neighbouring band centres (63, 125, 250, ... 16000 Hz).
    std::array<double, kEdgeCount> crossoverHz{88.74119674649424, 176.7766952966369, 353.5533905932738,
                                               707.1067811865476, 1414.213562373095, 2828.42712474619,
                                               5656.85424949238,  11313.70849898476};
    std::array<bool, kEdgeCount> active{};  // an edge splits only when it lies below 0.45 x the sample rate
    double sampleRate = 0.0;

    static BandSplitter forSampleRate(double sampleRate);

    // Fills the nine band signals of one channel; bands above the last active edge stay zero.
    void split(const std::vector<double>& input,
               std::array<std::vector<double>, kSplitBandCount>& bands) const;

    // Receives the bands of a channel pair one at a time, in band order, interleaved left/right
    // (left of sample j at 2j, right at 2j+1). The data is valid only during the call.
    struct PairSink {
        virtual void band(int index, const double* interleaved, std::size_t frames) = 0;

      protected:
        ~PairSink() = default;
    };

    // Splits two equally long channels at once, giving bit for bit the bands `split` gives each of them. Only
    // bands up to the one after the last active edge are handed over; the rest are silent. The channels are
    // taken over and freed as soon as the split's working copy holds them. Throws Abandoned when `stop` asks.
    void splitPair(std::vector<double> left, std::vector<double> right, PairSink& sink,
                   const StopRequest& stop = {}) const;

    // Zero-phase filtering in place: the cascade first, second runs forwards, then again backwards.
    static void both(std::vector<double>& signal, const corvandell::dsp::BiquadCoefficients& first,
                     const corvandell::dsp::BiquadCoefficients& second);

    // The two sections of a fourth-order Butterworth low-pass or high-pass at f.
    static std::array<corvandell::dsp::BiquadCoefficients, 2> lowPass(double f, double sampleRate);
    static std::array<corvandell::dsp::BiquadCoefficients, 2> highPass(double f, double sampleRate);
};

}  // namespace ombrithal::dsp::detail
