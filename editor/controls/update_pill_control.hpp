#pragma once

#include <functional>
#include <string>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"
#include "updates/update_check.hpp"

namespace corvandell::controls {

// The notice of a newer version: a rounded pill, flush right in the control's rectangle, reading for example
// "1.2.0 AVAILABLE" and opening the download page when clicked. Shows nothing without a notice, and then lets
// every mouse event through. It polls the update check's generation from the redraw loop and reports each new
// pill rectangle through `moved`, so the editor can make room for it. Main thread only.
class UpdatePillControl : public iplug::igraphics::IControl {
  public:
    using IRECT = iplug::igraphics::IRECT;

    // `updates` is not owned and must outlive the control; `moved` may be empty.
    UpdatePillControl(const IRECT& bounds, const iplug::igraphics::IText& text, updates::UpdateCheck* updates,
                      std::function<void(const IRECT&)> moved);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnResize() override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    void SetText(const iplug::igraphics::IText& text) override;
    bool IsHit(float x, float y) const override;
    bool IsDirty() override;

    // Sizes the pill for the current notice; reports a changed rectangle through `moved`.
    void relayout();
    // Appends the settings menu's update block: "Check for updates", ticked while checking is on, then a
    // separator. Always these two items.
    void addMenuItems(iplug::igraphics::IPopupMenu& menu) const;

    const IRECT& pillRect() const { return pill; }
    const std::string& labelText() const { return label; }

    const iplug::igraphics::IColor fill{255, 252, 120, 92};
    const iplug::igraphics::IColor hoverFill{255, 253, 146, 124};
    const iplug::igraphics::IColor textColour{255, 10, 10, 10};

  private:
    static bool isEmpty(const IRECT& r) { return r == IRECT(); }
    bool inPill(float x, float y) const;
    // Lays out anew from nothing, as after a change of rectangle or style; an emptied pill is reported too.
    void layOutAfresh();

    updates::UpdateCheck* updates;
    std::function<void(const IRECT&)> moved;
    int seenGeneration = -1;
    IRECT pill;  // all zero while nothing is shown
    std::string label;
    std::string url;
    bool hovered = false;
};

}  // namespace corvandell::controls
