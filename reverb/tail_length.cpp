/*
 * Turns a variant's scaled band decays and pre-delay into impulse sample counts; longestImpulse
 * takes the maximum over every variant-table row at its largest decay scale, and longestTail adds
 * the host margin.
 */
#include "reverb/tail_length.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "reverb/decay_scale.hpp"
#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {

ImpulseLength impulseLength(const ReverbVariant& variant, double sampleRate, double scale) {
    const double pre = variant.preDelayMs * 0.001;
    double longestDecay = 0.0;
    for (double decay : variant.decay) longestDecay = std::max(longestDecay, scale * decay);
    // Example: longest scaled decay 4 s, pre-delay 20 ms gives 6.02 s.
    const double natural = 1.5 * longestDecay + pre;
    ImpulseLength length;
    double seconds = natural;
    if (natural > kImpulseCapSeconds) {
        // The cap drops only the margin: never below the longest band's decay plus the pre-delay.
        seconds = std::max(longestDecay + pre, kImpulseCapSeconds);
        length.capped = natural > seconds;
    }
    const double samples = seconds * sampleRate;
    // Written negated so a NaN length also throws.
    if (!(samples < static_cast<double>(INT_MAX))) throw std::length_error("impulse too long");
    // Never fewer than one sample, even for zero decay and pre-delay.
    length.total = samples < 1.0 ? 1 : static_cast<int>(std::lround(samples));
    length.preDelay = std::lround(pre * sampleRate);
    return length;
}

int longestImpulse(double sampleRate) {
    int longest = 0;
    for (const VariantRow& row : kReverbVariants) {
        longest = std::max(longest, impulseLength(row.params, sampleRate, largestDecayScale(row)).total);
    }
    return longest;
}

int longestTail(double sampleRate) { return longestImpulse(sampleRate) + kTailMarginSamples; }

}  // namespace ombrithal::dsp
