#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace ombrithal::controls {

// The rows of kReverbVariants that belong to a model (0 Plate .. 3 Special), in table order: a variant's
// position within its model is its index here. Empty for a model outside 0..3.
std::vector<int> variantRowsOf(int model);

// A row of pills, one per variant of the current model, the current one filled with the accent. It owns no
// parameter: `current` tells (model, position) to show, `select` makes a position of the current model
// current.
class VariantButtonsControl : public iplug::igraphics::IControl {
  public:
    VariantButtonsControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IText& text,
                          const iplug::igraphics::IColor& colour,
                          std::function<std::pair<int, int>()> current, std::function<void(int)> select);
    ~VariantButtonsControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Also dirty when the current model or position is not the pair drawn.
    bool IsDirty() override;

    // The pill at a position of the current model; the empty rectangle past the model's last variant.
    iplug::igraphics::IRECT pill(unsigned position) const;

  private:
    iplug::igraphics::IText text;
    iplug::igraphics::IColor colour;  // the accent, always opaque
    std::function<std::pair<int, int>()> current;
    std::function<void(int)> select;
    std::pair<int, int> shown{-1, -1};  // the (model, position) last drawn
};

}  // namespace ombrithal::controls
