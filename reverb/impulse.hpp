#pragma once

#include "reverb/reverb_impulse.hpp"
#include "reverb/reverb_variant.hpp"

namespace ombrithal::dsp {

// The finished stereo impulse of a variant at a sample rate, with every band's decay time multiplied by scale
// (1 gives the variant's own decays). Deterministic. Throws std::invalid_argument for a sample rate that is
// not finite and positive, and std::length_error when the impulse would not fit an int of samples.
ReverbImpulse renderImpulse(const ReverbVariant& variant, double sampleRate, double scale);

// Band shaping of a lossless impulse: per-band decay and level, the variant's built-in pre-delay in front,
// the onset envelope, and each channel normalised to the variant's output level. Throws
// std::invalid_argument for channels of different lengths or a sample rate that is not finite and positive.
ReverbImpulse shape(const ReverbImpulse& lossless, const ReverbVariant& variant, double scale);

}  // namespace ombrithal::dsp
