#pragma once

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

// The triangle in the editor's bottom-right corner: dragging it right or down grows the editor, left or up
// shrinks it, within 0.75x..2x; a double-click returns to 1x. The resize cursor shows while the pointer is on
// it.
class CornerScaleControl : public iplug::igraphics::IControl {
  public:
    explicit CornerScaleControl(const iplug::igraphics::IRECT& bounds);
    // Gives back the cursor it replaced, when it goes while the pointer is on it.
    ~CornerScaleControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    // Deltas in points at the current scale; the larger of the two counts.
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

  private:
    float baseWidth = 542.f;  // the editor's unscaled width
    float minScale = 0.75f;
    float maxScale = 2.f;
    iplug::igraphics::IColor colour[2] = {{36, 250, 250, 250}, {90, 250, 250, 250}};  // normal, hovered
    float startWidth = 0.f;  // window points at the press
    float travel = 0.f;      // window points dragged since the press
    bool cursorSet = false;
    iplug::igraphics::ECursor previousCursor = iplug::igraphics::ECursor::ARROW;
};
