/*
 * Paints the ring across the knob's whole sweep, only when the track has width, then the
 * framework's value track over it.
 */
#include "editor/controls/ring_knob_control.hpp"

#include "platform/iplug/igraphics/igraphics.hpp"

namespace corvandell::controls {

void RingKnobControl::DrawIndicatorTrack(iplug::igraphics::IGraphics& g, float angle, float cx, float cy,
                                         float radius) {
    if (GetTrackSize() > 0.f)
        g.DrawArc(ringColour, cx, cy, radius, GetAngle1(), GetAngle2(), &mBlend, GetTrackSize());
    IVKnobControl::DrawIndicatorTrack(g, angle, cx, cy, radius);
}

}  // namespace corvandell::controls
