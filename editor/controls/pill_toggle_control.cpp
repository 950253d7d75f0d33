/*
 * Draws a two-state switch and flips its parameter on each press. The normalized value counts as
 * on above 0.5; `lit` combines that with `invert` and picks both outline and dot colour from
 * two-element arrays, while the label follows the raw on/off state. The dot sits kDotInset of the
 * corner radius in from the left edge, and the label fills the rest up to the same margin on the
 * right.
 */
#include "editor/controls/pill_toggle_control.hpp"

#include "platform/iplug/igraphics/igraphics.hpp"

using namespace iplug::igraphics;

namespace {

constexpr IColor kDimDot(56, 250, 250, 250);
constexpr float kDotSize = 5.f;
constexpr float kDotInset = 0.6f;  // of the corner radius, from the left edge; also the label's right margin

}  // namespace

PillToggleControl::PillToggleControl(const IRECT& bounds, int paramIdx, const char* offLabel,
                                     const char* onLabel, const IText& text, float scale,
                                     const IColor& accent, bool invert)
    : IControl(bounds, paramIdx),
      dot{kDimDot, IColor(255, accent.R, accent.G, accent.B)},
      offLabel(offLabel ? offLabel : ""),
      onLabel(onLabel ? onLabel : ""),
      text(text),
      scale(scale),
      invert(invert) {}

PillToggleControl::~PillToggleControl() = default;

void PillToggleControl::OnMouseDown(float, float, const IMouseMod&) {
    // Flips around the midpoint: 0.3 goes to 1.0, 0.7 goes to 0.0.
    SetValue(GetValue() > 0.5 ? 0.0 : 1.0);
    SetDirty(true);  // sends the value to the parameter
}

void PillToggleControl::Draw(IGraphics& g) {
    const bool on = GetValue() > 0.5;
    // lit is on XOR invert: with invert set, a value of 0.0 draws lit.
    const bool lit = on != invert;
    const float r = mRECT.H() / 2.f;
    g.FillRoundRect(fill, mRECT, r, &mBlend);
    g.DrawRoundRect(outline[lit], mRECT, r, &mBlend, 1.f);
    const float d = kDotSize * scale;
    const float midY = mRECT.MH();
    const IRECT dotRect(mRECT.L + kDotInset * r, midY - d / 2.f, mRECT.L + kDotInset * r + d, midY + d / 2.f);
    g.FillEllipse(dot[lit], dotRect, &mBlend);
    g.DrawText(text, (on ? onLabel : offLabel).c_str(),
               IRECT(dotRect.R, mRECT.T, mRECT.R - kDotInset * r, mRECT.B), &mBlend);
}
