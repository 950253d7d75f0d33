#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "reverb/variant_table.hpp"

namespace ombrithal::dsp {

// The decay scale multiplies every band's decay time. It is kept so that the rendered nominal (1 kHz) decay
// lies between kShortestDecaySeconds and kLongestDecaySeconds and the multiplier itself within
// kSmallestDecayScale .. kLargestDecayScale (the Decay parameter's own range).
inline constexpr double kShortestDecaySeconds = 0.1;
inline constexpr double kLongestDecaySeconds = 16.0;
inline constexpr double kSmallestDecayScale = 0.04;
inline constexpr double kLargestDecayScale = 25.0;

// The one decay-scale clamp, for a variant whose nominal decay is nominalDecaySeconds (> 0). A scale that is
// not finite becomes 1 before clamping; when the bounds cross, the lower one wins.
inline double clampDecayScale(double nominalDecaySeconds, double scale) {
    if (!std::isfinite(scale)) scale = 1.0;
    const double lo = std::max(kShortestDecaySeconds / nominalDecaySeconds, kSmallestDecayScale);
    const double hi = std::min(kLongestDecaySeconds / nominalDecaySeconds, kLargestDecayScale);
    // Outer max: when lo > hi (a nominal decay over 400 s) even a scale above lo comes out as lo.
    return std::max(lo, std::min(hi, scale));
}

// The same clamp for a row of kReverbVariants (0..kVariantCount-1).
inline double clampDecayScale(const VariantRow& row, double scale) {
    return clampDecayScale(row.params.decay[kNominalBand], scale);
}

// The largest scale the clamp allows for a row.
inline double largestDecayScale(const VariantRow& row) {
    return clampDecayScale(row, std::numeric_limits<double>::max());
}

}  // namespace ombrithal::dsp
