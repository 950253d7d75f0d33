#pragma once

#include <vector>

#include "presets/saved_preset.hpp"

namespace ombrithal::offline {

// The presets built into the plug-in, by name, with an empty path. Built on first use (this version has
// none); every caller must work for any number of them.
const std::vector<corvandell::presets::SavedPreset>& factoryPresets();

// Puts other built-in presets in place for as long as it lives, so the factory paths can be driven without
// shipping presets. Main thread, never while a factory preset is being applied.
class FactoryPresetsForTesting {
  public:
    explicit FactoryPresetsForTesting(std::vector<corvandell::presets::SavedPreset> presets);
    ~FactoryPresetsForTesting();
    FactoryPresetsForTesting(const FactoryPresetsForTesting&) = delete;
    FactoryPresetsForTesting& operator=(const FactoryPresetsForTesting&) = delete;

  private:
    std::vector<corvandell::presets::SavedPreset> shipped;
};

}  // namespace ombrithal::offline
