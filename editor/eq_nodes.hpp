#pragma once

// The wet equaliser's three nodes as the display and the panel number them: 0 low shelf, 1 mid, 2 high shelf.

#include <array>

#include "plugin/params.hpp"

namespace ombrithal::editor {

inline constexpr int kEqNodeCount = 3;
inline constexpr int kMidNode = 1;
inline constexpr std::array<int, kEqNodeCount> kNodeFreq{kLowFreq, kMidFreq, kHighFreq};
inline constexpr std::array<int, kEqNodeCount> kNodeGain{kLowGain, kMidGain, kHighGain};

constexpr bool isEqNode(int node) { return node >= 0 && node < kEqNodeCount; }

}  // namespace ombrithal::editor
