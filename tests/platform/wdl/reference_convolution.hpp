#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace ombrithal::testing {

// y[t] = sum_k x[k] h[t - k] for t < outputLength, in double, skipping zero inputs (sparse inputs stay
// cheap).
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                             std::size_t outputLength) {
    std::vector<double> y(outputLength, 0.0);
    for (std::size_t k = 0; k < x.size() && k < outputLength; ++k) {
        if (x[k] == 0.0f) continue;
        const double v = x[k];
        const std::size_t end = std::min(h.size(), outputLength - k);
        for (std::size_t j = 0; j < end; ++j) y[k + j] += v * h[j];
    }
    return y;
}

inline std::vector<float> randomSignal(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> s(length);
    for (auto& v : s) v = value(random);
    return s;
}

// Dense noise for `dense` samples, then single random spikes every ~`spacing` samples up to `length`.
inline std::vector<float> burstThenSpikes(std::size_t length, std::size_t dense, std::size_t spacing,
                                          unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> gap(1, 2 * spacing);
    std::vector<float> s(length, 0.0f);
    for (std::size_t i = 0; i < dense && i < length; ++i) s[i] = value(random);
    for (std::size_t i = dense + gap(random); i < length; i += gap(random)) s[i] = value(random);
    return s;
}

// Largest deviation relative to the reference's RMS (at least 1).
inline double relativeError(const std::vector<double>& reference, const std::vector<float>& actual,
                            std::size_t begin = 0) {
    double energy = 0.0, worst = 0.0;
    for (std::size_t i = begin; i < reference.size(); ++i) {
        energy += reference[i] * reference[i];
        worst = std::max(worst, std::abs(reference[i] - double(actual[i])));
    }
    const double rms = reference.size() > begin ? std::sqrt(energy / double(reference.size() - begin)) : 0.0;
    return worst / std::max(rms, 1.0);
}

}  // namespace ombrithal::testing
