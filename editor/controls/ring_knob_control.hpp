#pragma once

#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"

namespace corvandell::controls {

// The framework knob with a full-range ring under its value track. Constructed exactly as the framework knob;
// the layout sets `ringColour` afterwards.
class RingKnobControl : public iplug::igraphics::IVKnobControl {
  public:
    using IVKnobControl::IVKnobControl;

    // The ring from the start angle to the end angle at the track's width, then the framework's value track.
    void DrawIndicatorTrack(iplug::igraphics::IGraphics& g, float angle, float cx, float cy,
                            float radius) override;

    iplug::igraphics::IColor ringColour{36, 250, 250, 250};
};

}  // namespace corvandell::controls
