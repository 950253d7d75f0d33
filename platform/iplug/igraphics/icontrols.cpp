/*
 * Draws and drives the stock controls: a filled panel, a text label, an SVG image, a vector knob
 * and a parameter caption. Each keeps its normalised value in the IControl base and calls
 * SetDirty(false) only to redraw, or SetDirty(true, 0) to send the value to the parameter. Wheel
 * turns, text entries and menu choices wrap that send in their own begin and end, so the host sees
 * one complete edit. The knob lays out its rectangles in OnResize and draws from them; the caption
 * rebuilds its text at each draw.
 */
#include "platform/iplug/igraphics/icontrols.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/iparam.hpp"

namespace iplug::igraphics {

// ---- IPanelControl ----

IPanelControl::IPanelControl(const IRECT& bounds, const IColor& colour, bool drawFrame)
    : IControl(bounds), mColour(colour), mDrawFrame(drawFrame) {}

IPanelControl::IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame)
    : IPanelControl(bounds, pattern.mColor, drawFrame) {}

void IPanelControl::Draw(IGraphics& g) {
    g.FillRect(mColour, mRECT, &mBlend);
    if (mDrawFrame) g.DrawRect(DEFAULT_FRCOLOR, mRECT, &mBlend);
}

// ---- ITextControl ----

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColour,
                           bool setBoundsBasedOnStr)
    : IControl(bounds), mStr(str ? str : ""), mBGColour(bgColour), mSetBoundsBasedOnStr(setBoundsBasedOnStr) {
    mText = text;
}

void ITextControl::OnInit() {
    if (mSetBoundsBasedOnStr) SetBoundsBasedOnStr();
}

void ITextControl::SetStr(const char* str) {
    ++mSetStrCalls;
    std::string next = str ? str : "";
    // Setting the same text again changes nothing and does not redraw, though the call is still
    // counted.
    if (next == mStr) return;
    mStr = std::move(next);
    if (mSetBoundsBasedOnStr) SetBoundsBasedOnStr();
    SetDirty(false);
}

void ITextControl::SetBoundsBasedOnStr() {
    // Measuring needs the graphics, so before the control is attached this returns and the bounds
    // stay as given.
    if (!GetUI()) return;
    IRECT box = mRECT;
    // MeasureText rewrites box, which then becomes both the draw and the hit rectangle.
    GetUI()->MeasureText(mText, mStr.c_str(), box);
    SetTargetAndDrawRECTs(box);
}

void ITextControl::Draw(IGraphics& g) {
    if (mBGColour.A > 0) g.FillRect(mBGColour, mRECT, &mBlend);
    if (!mStr.empty()) g.DrawText(mText, mStr.c_str(), mRECT, &mBlend);
}

// ---- ISVGControl ----

ISVGControl::ISVGControl(const IRECT& bounds, const ISVG& svg, bool) : IControl(bounds), mSVG(svg) {}

void ISVGControl::Draw(IGraphics& g) { g.DrawSVG(mSVG, mRECT, &mBlend); }

// ---- IVKnobControl ----

IVKnobControl::IVKnobControl(const IRECT& bounds, int paramIdx, const char* label, const IVStyle& style,
                             bool valueIsEditable, bool valueInWidget, float a1, float a2, float aAnchor,
                             EDirection direction, double gearing, float trackSize)
    : IControl(bounds, paramIdx),
      mLabelStr(label ? label : ""),
      mStyle(style),
      mValueIsEditable(valueIsEditable),
      mValueInWidget(valueInWidget),
      mAngle1(a1),
      mAngle2(a2),
      mAnchorAngle(aAnchor),
      mDirection(direction),
      mGearing(gearing > 0.0 && std::isfinite(gearing) ? gearing : DEFAULT_GEARING),
      mTrackSize(trackSize) {
    mText = style.valueText;
    mWidgetBounds = bounds;
}

float IVKnobControl::AngleForValue(double value) const {
    // Degrees, linear between the two angles: with a1 = -135 and a2 = 135, a value of 0.25 gives
    // -135 + 0.25 * 270 = -67.5.
    return mAngle1 + static_cast<float>(std::clamp(value, 0.0, 1.0)) * (mAngle2 - mAngle1);
}

// Splits the rectangle into a label strip off the top (label text size plus 4), a value strip off
// the bottom unless the value shows inside the widget, and a centred square widget in what is
// left.
void IVKnobControl::OnResize() {
    IRECT area = mRECT;
    mLabelBounds = IRECT();
    mValueBounds = IRECT();
    if (mStyle.showLabel && !mLabelStr.empty()) {
        mLabelBounds = area.GetFromTop(mStyle.labelText.mSize + 4.f);
        area.T = mLabelBounds.B;
    }
    if (mStyle.showValue && !mValueInWidget) {
        mValueBounds = area.GetFromBottom(mStyle.valueText.mSize + 4.f);
        area.B = mValueBounds.T;
    }
    // The square's side is the smaller remaining side times widgetFrac clamped to 0..1: a 100 by
    // 80 area with widgetFrac 0.8 gives 64.
    float side = std::max(0.f, std::min(area.W(), area.H()) * std::clamp(mStyle.widgetFrac, 0.f, 1.f));
    mWidgetBounds = area.GetCentredInside(side, side);
    if (mStyle.showValue && mValueInWidget) mValueBounds = mWidgetBounds;
}

void IVKnobControl::Draw(IGraphics& g) {
    DrawBackground(g);
    DrawWidget(g);
    DrawLabel(g);
    DrawValue(g);
}

void IVKnobControl::DrawBackground(IGraphics& g) {
    const IColor& bg = mStyle.colorSpec.GetColor(kBG);
    if (bg.A > 0) g.FillRect(bg, mRECT, &mBlend);
}

void IVKnobControl::DrawWidget(IGraphics& g) {
    const IRECT& w = mWidgetBounds;
    if (w.Empty()) return;
    float cx = w.MW();
    float cy = w.MH();
    float radius = std::min(w.W(), w.H()) * 0.5f;
    float angle = AngleForValue(GetValue());
    // A ring of the track around a plain disc with a pointer: the track sits on the outer edge.
    float trackRadius = radius - mTrackSize * 0.5f;
    float bodyRadius = std::max(0.f, radius - mTrackSize - 3.f);
    const IColor& body = mMouseDown ? mStyle.colorSpec.GetColor(kPR) : mStyle.colorSpec.GetColor(kFG);
    g.FillCircle(body, cx, cy, bodyRadius, &mBlend);
    if (mStyle.drawFrame)
        g.DrawCircle(mStyle.colorSpec.GetColor(kFR), cx, cy, bodyRadius, &mBlend, mStyle.frameThickness);
    DrawIndicatorTrack(g, angle, cx, cy, trackRadius);
    DrawPointer(g, angle, cx, cy, bodyRadius);
}

void IVKnobControl::DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius) {
    // Written as a negation so a NaN track size also draws nothing.
    if (!(mTrackSize > 0.f)) return;
    float from = std::min(angle, mAnchorAngle);
    float to = std::max(angle, mAnchorAngle);
    if (to > from) g.DrawArc(mStyle.colorSpec.GetColor(kX1), cx, cy, radius, from, to, &mBlend, mTrackSize);
}

void IVKnobControl::DrawPointer(IGraphics& g, float angle, float cx, float cy, float radius) {
    // Minus 90 turns the angle so that 0 points straight up: rad is -pi/2, giving dx 0 and dy -1,
    // upward in y-down coordinates.
    double rad = (static_cast<double>(angle) - 90.0) * std::numbers::pi / 180.0;
    float dx = static_cast<float>(std::cos(rad));
    float dy = static_cast<float>(std::sin(rad));
    // The pointer covers 35% to 85% of the disc radius, leaving the centre and rim clear.
    g.DrawLine(mStyle.colorSpec.GetColor(kFR), cx + dx * radius * 0.35f, cy + dy * radius * 0.35f,
               cx + dx * radius * 0.85f, cy + dy * radius * 0.85f, &mBlend, 1.5f);
}

void IVKnobControl::DrawLabel(IGraphics& g) {
    if (mStyle.showLabel && !mLabelStr.empty() && !mLabelBounds.Empty())
        g.DrawText(mStyle.labelText, mLabelStr.c_str(), mLabelBounds, &mBlend);
}

void IVKnobControl::DrawValue(IGraphics& g) {
    if (!mStyle.showValue || mValueBounds.Empty()) return;
    const IParam* param = GetParam();
    if (!param) return;
    std::string text = param->GetDisplayString(param->FromNormalized(GetValue()));
    if (*param->GetLabel()) {
        text += ' ';
        text += param->GetLabel();
    }
    g.DrawText(mStyle.valueText, text.c_str(), mValueBounds, &mBlend);
}

// A press only marks the knob pressed, so the body draws in the pressed colour; no value changes
// until a drag.
void IVKnobControl::OnMouseDown(float, float, const IMouseMod&) {
    mMouseDown = true;
    SetDirty(false);
}

void IVKnobControl::OnMouseUp(float, float, const IMouseMod&) {
    mMouseDown = false;
    SetDirty(false);
}

void IVKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
    // Only a press the knob took turns it: a subclass that keeps a press to itself (an Alt-click reset) is
    // not undone by the hand moving before the release.
    if (!mMouseDown) return;
    // The whole range takes gearing times the control's height (in points); ten times that with shift or
    // ctrl.
    double gearing = (mod.S || mod.C) ? mGearing * 10.0 : mGearing;
    // A vertical knob 100 high with gearing 4 moves 0.1 for a 40-point drag up, since 40 / (100 *
    // 4) = 0.1; with shift it moves 0.01.
    double span = mDirection == EDirection::Vertical ? mTargetRECT.H() : mTargetRECT.W();
    // A zero, negative or NaN span falls back to 100 points so the division stays finite.
    if (!(span > 0.0)) span = 100.0;
    // Screen y grows downward, so dY is negated to make an upward drag raise the value.
    double delta = mDirection == EDirection::Vertical ? -dY : dX;
    double next = std::clamp(GetValue() + delta / (span * gearing), 0.0, 1.0);
    // At either end of the range the drag sends nothing.
    if (next != GetValue()) {
        SetValue(next);
        SetDirty(true, 0);
    }
}

void IVKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {
    // Only a bound knob resets; SetValueToDefault sends the default on to the host.
    if (GetParam()) SetValueToDefault(0);
}

void IVKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    if (!std::isfinite(d) || d == 0.f) return;
    // Each wheel unit moves 1% of the range, or 0.1% with shift or ctrl: d = 3 adds 0.03.
    double step = (mod.S || mod.C) ? 0.001 : 0.01;
    double next = std::clamp(GetValue() + d * step, 0.0, 1.0);
    if (next == GetValue()) return;
    // A wheel turn has no press or release, so it is a gesture of its own.
    BeginInformHostOfParamChange(0);
    SetValue(next);
    SetDirty(true, 0);
    EndInformHostOfParamChange(0);
}

void IVKnobControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    bool over = mValueBounds.Contains(x, y);
    if (over != mValueMouseOver) {
        mValueMouseOver = over;
        SetDirty(false);
    }
    IControl::OnMouseOver(x, y, mod);
}

void IVKnobControl::OnMouseOut() {
    mValueMouseOver = false;
    IControl::OnMouseOut();
}

void IVKnobControl::OnTextEntryCompletion(const char* str, int) {
    const IParam* param = GetParam();
    if (!str || !param || !GetDelegate()) return;
    char* end = nullptr;
    // The entry is read in the parameter's own units; strtod stops at the first character that is
    // not part of a number, so "12 dB" gives 12.
    double value = std::strtod(str, &end);
    if (end == str || !std::isfinite(value)) return;
    int idx = GetParamIdx();
    // This gesture goes straight to the delegate rather than through the control's gesture
    // tracking.
    GetDelegate()->BeginInformHostOfParamChangeFromUI(idx);
    SetValue(param->ToNormalized(value));
    SetDirty(true, 0);
    GetDelegate()->EndInformHostOfParamChangeFromUI(idx);
}

// ---- ICaptionControl ----

ICaptionControl::ICaptionControl(const IRECT& bounds, int paramIdx, const IText& text, const IColor& bgColour,
                                 bool showParamLabel)
    : ITextControl(bounds, "", text, bgColour), mShowParamLabel(showParamLabel) {
    // The text base is built with no parameter, so the binding is set here on slot 0.
    SetParamIdx(paramIdx);
}

std::string ICaptionControl::CaptionText() const {
    const IParam* param = GetParam();
    return param ? CaptionText(param->FromNormalized(GetValue())) : std::string();
}

std::string ICaptionControl::CaptionText(double value) const {
    const IParam* param = GetParam();
    if (!param) return {};
    std::string text = param->GetDisplayString(value);
    // A named value ("Off") is whole as it stands: a unit after it would read "Off dB".
    const char* named = param->GetDisplayText(value);
    // The unit is appended only when asked for and the parameter has one.
    if (mShowParamLabel && *param->GetLabel() && !(named && *named)) {
        text += ' ';
        text += param->GetLabel();
    }
    return text;
}

void ICaptionControl::Draw(IGraphics& g) {
    // The text is rebuilt from the control's value at every draw, so mStr holds what was last
    // drawn.
    mStr = CaptionText();
    ITextControl::Draw(g);
}

// Also dirty when the caption for the current value differs from the last drawn text, for example
// after SetValue without SetDirty.
bool ICaptionControl::IsDirty() { return ITextControl::IsDirty() || CaptionText() != mStr; }

void ICaptionControl::OnMouseDown(float, float, const IMouseMod& mod) {
    const IParam* param = GetParam();
    // Only a left press on a parameter with named values, on an attached control, opens the menu.
    if (!mod.L || !param || param->NDisplayTexts() == 0 || !GetUI()) return;
    mMenu.Clear();
    const double current = param->Value();
    for (int i = 0; i < param->NDisplayTexts(); ++i) {
        double value = 0.0;
        const char* text = param->GetDisplayTextAtIdx(i, &value);
        mMenu.AddItem(text ? text : "", -1, value == current ? IPopupMenu::Item::kChecked : 0);
    }
    GetUI()->CreatePopupMenu(*this, mMenu, mRECT, 0);
}

void ICaptionControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
    const IParam* param = GetParam();
    if (!selectedMenu || !param) return;
    double value = 0.0;
    // The chosen index is mapped back to its value; when no text is found for that index, nothing
    // changes.
    if (!param->GetDisplayTextAtIdx(selectedMenu->GetChosenItemIdx(), &value)) return;
    // A choice from the menu is a complete edit of its own.
    BeginInformHostOfParamChange(0);
    // The named value is in the parameter's units and is normalised for the control.
    SetValue(param->ToNormalized(value));
    SetDirty(true, 0);
    EndInformHostOfParamChange(0);
}

}  // namespace iplug::igraphics
