#pragma once

#include <vector>

namespace ombrithal::dsp {

// A synthesised stereo impulse response; left and right always hold the same number of samples.
// Owns its samples and is moved, not shared.
struct ReverbImpulse {
    double sampleRate = 0.0;
    std::vector<double> left;
    std::vector<double> right;
};

}  // namespace ombrithal::dsp
