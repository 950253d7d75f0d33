#pragma once

#include "reverb/reverb_impulse.hpp"
#include "reverb/reverb_variant.hpp"
#include "reverb/stop_request.hpp"

namespace ombrithal::dsp {

// The finished stereo impulse of a variant at a sample rate, with every band's decay time multiplied by scale
// (1 gives the variant's own decays). Deterministic. Throws std::invalid_argument for a sample rate that is
// not finite and positive, and std::length_error when the impulse would not fit an int of samples. Gives up
// part-way, throwing Abandoned, when `stop` asks.
ReverbImpulse renderImpulse(const ReverbVariant& variant, double sampleRate, double scale,
                            const StopRequest& stop = {});

// Band shaping of a lossless impulse: per-band decay and level, the variant's built-in pre-delay in front,
// the onset envelope, and each channel normalised to the variant's output level. The lossless impulse is
// taken over and freed part-way, so that a long one is not held beside the shaped result and the band split.
// Throws std::invalid_argument for channels of different lengths or a sample rate that is not finite and
// positive, and Abandoned when `stop` asks.
ReverbImpulse shape(ReverbImpulse lossless, const ReverbVariant& variant, double scale,
                    const StopRequest& stop = {});

}  // namespace ombrithal::dsp
