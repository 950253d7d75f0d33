#pragma once

#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace corvandell::controls::typed_value {

// A parameter's value with its unit ("120 ms"). A left click opens an entry over it, prefilled with that
// text; the typed value goes to the parameter as one host gesture. Drawn in the entry's colour while hovered.
class TypedCaptionControl : public iplug::igraphics::ICaptionControl {
  public:
    TypedCaptionControl(const iplug::igraphics::IRECT& bounds, int paramIdx,
                        const iplug::igraphics::IText& text, const iplug::igraphics::IText& entryText);
    ~TypedCaptionControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    iplug::igraphics::IText entryText;

  private:
    void openEntry(const iplug::igraphics::IMouseMod& mod);
};

}  // namespace corvandell::controls::typed_value
