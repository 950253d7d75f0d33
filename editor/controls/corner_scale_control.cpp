/*
 * Lets the user resize the editor by dragging a corner triangle. A press records the window's
 * width in points at the current scale. Each drag adds the larger of the two deltas, also in
 * window points. The new scale is that width over the unscaled width, clamped to its limits. The
 * resize cursor replaces the old one on hover, and the old one comes back on mouse-out or
 * destruction.
 */
#include "editor/controls/corner_scale_control.hpp"

#include <algorithm>
#include <cmath>

#include "platform/iplug/igraphics/igraphics.hpp"

using namespace iplug::igraphics;

CornerScaleControl::CornerScaleControl(const IRECT& bounds) : IControl(bounds) {}

CornerScaleControl::~CornerScaleControl() {
    if (cursorSet && GetUI()) GetUI()->SetMouseCursor(previousCursor);
}

void CornerScaleControl::OnMouseDown(float, float, const IMouseMod&) {
    if (!GetUI()) return;
    // Width 542 at scale 1.5 gives 813, so the drag starts from what the window shows, not from
    // the unscaled width.
    startWidth = std::trunc(static_cast<float>(GetUI()->Width()) * GetUI()->GetDrawScale());
    travel = 0.f;
}

void CornerScaleControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
    IGraphics* ui = GetUI();
    if (!ui) return;
    const float drawScale = ui->GetDrawScale();
    // Multiplying by the current scale keeps travel in window points, the same units as
    // startWidth, while the scale changes during the drag; for example, 813 plus 271 over 542
    // gives 2x.
    travel += std::max(dX, dY) * drawScale;
    const float s = std::clamp((startWidth + travel) / baseWidth, minScale, maxScale);
    // When the scale is unchanged, as when it is clamped at 2x, no resize is asked for.
    if (s == drawScale) return;
    ui->Resize(ui->Width(), ui->Height(), s, true);
}

void CornerScaleControl::OnMouseDblClick(float, float, const IMouseMod&) {
    if (GetUI()) GetUI()->Resize(GetUI()->Width(), GetUI()->Height(), 1.f, true);
}

void CornerScaleControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    if (!cursorSet && GetUI()) {
        previousCursor = GetUI()->SetMouseCursor(ECursor::SIZENWSE);
        cursorSet = true;
    }
    IControl::OnMouseOver(x, y, mod);
}

void CornerScaleControl::OnMouseOut() {
    if (cursorSet && GetUI()) GetUI()->SetMouseCursor(previousCursor);
    cursorSet = false;
    IControl::OnMouseOut();
}

void CornerScaleControl::Draw(IGraphics& g) {
    g.FillTriangle(colour[mMouseIsOver ? 1 : 0], mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}
