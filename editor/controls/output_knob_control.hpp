#pragma once

#include <string>

#include "editor/controls/ring_knob_control.hpp"

namespace corvandell::controls {

// The output gain knob: a small ring knob at the bottom of its rectangle with a bubble above it showing the
// gain in dB while the pointer is over it or it is being dragged. Alt-click resets it; a double-click opens
// an entry for a typed value. Constructed exactly as the framework knob; the layout sets the style members.
class OutputKnobControl : public RingKnobControl {
  public:
    using RingKnobControl::RingKnobControl;
    ~OutputKnobControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    // The knob is a square of side knobSize at the bottom centre; only the square takes the mouse.
    void OnResize() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // The bubble's text for a gain in dB: "0.0 dB", "+3.5 dB", "−12.0 dB" (with the minus sign U+2212).
    static std::string bubbleTextFor(double dB);

    iplug::igraphics::IColor bubbleFill{255, 30, 30, 30};
    iplug::igraphics::IColor bubbleBorder{36, 250, 250, 250};
    iplug::igraphics::IText bubbleText{12.5f, iplug::igraphics::COLOR_WHITE, "Roboto-Regular"};
    iplug::igraphics::IText entryText{12.5f, iplug::igraphics::COLOR_WHITE, "Roboto-Regular"};
    float knobSize = 22.f;
    bool dragging = false;  // from a plain press until its release
};

}  // namespace corvandell::controls
