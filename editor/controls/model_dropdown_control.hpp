#pragma once

#include <array>
#include <functional>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"
#include "plugin/model_keys.hpp"

namespace ombrithal::controls {

// The models as the editor shows them, in Model-parameter order (the order of kModelKeys).
inline constexpr std::array<const char*, 4> kModelNames{"PLATE", "HALL", "ROOM", "SPECIAL"};
static_assert(kModelNames.size() == kModelKeys.size());

// A rounded box with the current model's name and a chevron; a click opens a menu of the four models with the
// current one ticked. It owns no parameter: `current` tells the model to show, `select` makes one current.
class ModelDropdownControl : public iplug::igraphics::IControl {
  public:
    ModelDropdownControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IText& text,
                         const iplug::igraphics::IColor& border, std::function<int()> current,
                         std::function<void(int)> select);
    ~ModelDropdownControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* selectedMenu, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Also dirty when the current model is not the one drawn (changed by the host, a preset, the panel).
    bool IsDirty() override;

  private:
    iplug::igraphics::IText text;
    iplug::igraphics::IColor border;
    std::function<int()> current;
    std::function<void(int)> select;
    iplug::igraphics::IPopupMenu menu;
    int shown = -1;  // the model last drawn
};

}  // namespace ombrithal::controls
