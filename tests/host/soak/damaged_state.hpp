#pragma once

#include <cstdint>
#include <vector>

#include "tests/host/soak/soak_random.hpp"

namespace ombrithal::soak {

// A saved class-info state, damaged as files and transfers damage them: cut short, or with bits flipped,
// either in the container or in the plug-in's own chunk inside it.
struct DamagedState {
    std::vector<std::uint8_t> bytes;
    const char* how = "";
};

DamagedState damage(const std::vector<std::uint8_t>& classInfo, Rng& rng);

}  // namespace ombrithal::soak
