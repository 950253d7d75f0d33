#pragma once

#include <array>

namespace ombrithal::plugin {

// The four models in Model-parameter order: the parameter's item texts, the keys matched against
// VariantRow::modelKey, and the editor's model keys. One table, so they can never disagree.
inline constexpr std::array<const char*, 4> kModels{"Plate", "Hall", "Room", "Special"};

}  // namespace ombrithal::plugin

namespace ombrithal::controls {
inline constexpr const auto& kModelKeys = ombrithal::plugin::kModels;
}  // namespace ombrithal::controls
