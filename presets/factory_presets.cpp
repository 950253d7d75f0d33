#include "presets/factory_presets.hpp"

#include <utility>

namespace ombrithal::offline {
namespace {

std::vector<corvandell::presets::SavedPreset>& builtIn() {
    // Would parse the built-in preset texts; this version ships none.
    static std::vector<corvandell::presets::SavedPreset> parsed;
    return parsed;
}

}  // namespace

const std::vector<corvandell::presets::SavedPreset>& factoryPresets() { return builtIn(); }

FactoryPresetsForTesting::FactoryPresetsForTesting(std::vector<corvandell::presets::SavedPreset> presets)
    : shipped(std::exchange(builtIn(), std::move(presets))) {}

FactoryPresetsForTesting::~FactoryPresetsForTesting() { builtIn() = std::move(shipped); }

}  // namespace ombrithal::offline
