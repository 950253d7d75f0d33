#pragma once

#include <string>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

// A pill-shaped switch bound to a two-state parameter: a dot and a label in a rounded outline. The label
// names the parameter's state; the switch is lit while the parameter is on, or while it is off when `invert`
// is set (Bypass reads "ACTIVE", lit, while the effect runs). A press flips the parameter through the host.
class PillToggleControl : public iplug::igraphics::IControl {
  public:
    PillToggleControl(const iplug::igraphics::IRECT& bounds, int paramIdx, const char* offLabel,
                      const char* onLabel, const iplug::igraphics::IText& text, float scale,
                      const iplug::igraphics::IColor& accent, bool invert);
    ~PillToggleControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

  private:
    iplug::igraphics::IColor fill{255, 20, 20, 20};
    iplug::igraphics::IColor outline[2] = {{56, 250, 250, 250}, {107, 250, 250, 250}};  // by lit
    iplug::igraphics::IColor dot[2];                                                    // by lit
    std::string offLabel;
    std::string onLabel;
    iplug::igraphics::IText text;
    float scale;  // of the dot
    bool invert;
};
