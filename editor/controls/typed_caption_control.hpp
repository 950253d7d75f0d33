#pragma once

#include <string>

#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace corvandell::controls::typed_value {

// A parameter's value with its unit ("120 ms"). A left click opens an entry over it, prefilled with the
// parameter's value at that moment; the typed value goes to the parameter as one host gesture, and an entry
// handed back as it opened changes nothing. Drawn in the entry's colour while hovered.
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

  protected:
    // Whether a completed entry holds the text it opened with: no edit, so nothing to send (a value the text
    // shows rounded would move the parameter).
    bool asOpened(const char* str) const { return str != nullptr && openedText == str; }

  private:
    void openEntry(const iplug::igraphics::IMouseMod& mod);

    std::string openedText;
};

}  // namespace corvandell::controls::typed_value
