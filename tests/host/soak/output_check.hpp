#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ombrithal::soak {

// Every sample the host receives is finite, never subnormal and within a sane level: far above anything the
// plug-in's gains can make of a full-scale input, far below what a filter running away reaches.
struct OutputCheck {
    static constexpr float kSaneLevel = 1e4f;

    std::uint64_t samples = 0;
    std::uint64_t nonFinite = 0;
    std::uint64_t subnormal = 0;
    std::uint64_t tooLoud = 0;
    float loudest = 0.f;

    void check(const float* x, std::size_t n) {
        samples += n;
        for (std::size_t i = 0; i < n; ++i) {
            const float a = std::fabs(x[i]);
            if (!std::isfinite(a)) {
                ++nonFinite;
                continue;
            }
            if (a != 0.f && a < std::numeric_limits<float>::min()) ++subnormal;
            if (a > kSaneLevel) ++tooLoud;
            if (a > loudest) loudest = a;
        }
    }
    bool clean() const { return nonFinite == 0 && subnormal == 0 && tooLoud == 0; }
};

}  // namespace ombrithal::soak
