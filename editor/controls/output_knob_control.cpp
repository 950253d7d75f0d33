/*
 * Extends the ring knob with a gain readout and typed entry. OnResize shrinks both the drawn
 * widget and the mouse target to a knobSize square at the bottom centre. Draw paints the widget
 * and, while the pointer is over it or `dragging` is set, a rounded bubble above the square with
 * the parameter's value in dB. A plain press sets `dragging` before handing on to the framework
 * knob, and the release clears it; an Alt press resets to the default instead. A double-click
 * opens a text entry where the bubble sits, and its completion goes to
 * typed_value::sendTypedValue.
 */
#include "editor/controls/output_knob_control.hpp"

#include <charconv>
#include <cmath>

#include "editor/controls/typed_value.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/iparam.hpp"

namespace corvandell::controls {

using namespace iplug::igraphics;

namespace {

constexpr float kBubbleHalfWidth = 30.f;
constexpr float kBubbleAbove = 24.f;  // from the knob's top to the bubble's top
constexpr float kBubbleGap = 5.f;     // between the bubble and the knob
constexpr float kBubbleRadius = 4.f;
constexpr float kEntryHalfWidth = 32.f;
constexpr float kEntryAbove = 25.f;
constexpr int kEntryLength = 16;

}  // namespace

OutputKnobControl::~OutputKnobControl() = default;

std::string OutputKnobControl::bubbleTextFor(double dB) {
    // The negated comparison is true for NaN as well as for magnitudes under 0.05, so anything
    // that would round to 0.0 at one decimal, such as −0.04, shows unsigned rather than as a
    // signed zero.
    if (!(std::fabs(dB) >= 0.05)) return "0.0 dB";  // NaN shows as no gain
    // Any value reaching here is at least 0.05 from zero, so a sign is always written; the digits
    // below come from the magnitude.
    std::string text = dB > 0.0 ? "+" : "\xE2\x88\x92";
    char digits[24];
    // to_chars ignores the host's locale: always a point.
    auto end = std::to_chars(digits, digits + sizeof digits, std::fabs(dB), std::chars_format::fixed, 1).ptr;
    text.append(digits, end);
    text += " dB";
    return text;
}

void OutputKnobControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    // Alt-click resets and returns before the base handler, so the base knob never sees that press
    // and `dragging` stays false.
    if (mod.A) {
        SetValueToDefault();
        return;
    }
    // Set before the base handler so the bubble shows for the whole drag, even with the pointer
    // off the square.
    dragging = true;
    IVKnobControl::OnMouseDown(x, y, mod);
}

void OutputKnobControl::OnMouseUp(float x, float y, const IMouseMod& mod) {
    dragging = false;
    IVKnobControl::OnMouseUp(x, y, mod);
}

void OutputKnobControl::OnResize() {
    IVKnobControl::OnResize();
    // The base resize lays out the whole rectangle first; the square then replaces both the drawn
    // widget and the hit area, so the space above it, where the bubble goes, takes no clicks.
    const float midX = mRECT.MW();
    const IRECT square(midX - knobSize / 2.f, mRECT.B - knobSize, midX + knobSize / 2.f, mRECT.B);
    SetWidgetBounds(square);
    SetTargetRECT(square);
    // The pointer's last position may not lie inside the new square, so hover is cleared.
    mMouseIsOver = false;
}

void OutputKnobControl::OnMouseOut() {
    IVKnobControl::OnMouseOut();  // clears the value hover too
    // A redraw without sending a value, so the bubble goes away on leaving.
    SetDirty(false);
}

void OutputKnobControl::Draw(IGraphics& g) {
    DrawWidget(g);
    const iplug::IParam* param = GetParam();
    // Without hover or drag only the knob is drawn; the bubble's text also needs a parameter.
    if (!(mMouseIsOver || dragging) || param == nullptr) return;
    const float midX = mRECT.MW();
    const float knobTop = GetWidgetBounds().T;
    const IRECT bubble(midX - kBubbleHalfWidth, knobTop - kBubbleAbove, midX + kBubbleHalfWidth,
                       knobTop - kBubbleGap);
    g.FillRoundRect(bubbleFill, bubble, kBubbleRadius, &mBlend);
    g.DrawRoundRect(bubbleBorder, bubble.GetPadded(-0.5f), kBubbleRadius, &mBlend, 1.f);
    // GetValue is normalized; FromNormalized turns it into the parameter's own units before
    // formatting.
    g.DrawText(bubbleText, bubbleTextFor(param->FromNormalized(GetValue())).c_str(), bubble, &mBlend);
}

void OutputKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {
    const iplug::IParam* param = GetParam();
    if (param == nullptr) return;
    // A double-click ends any drag state, so the bubble no longer shows as dragged.
    dragging = false;
    if (!GetUI() || GetUI()->IsTextEntryOpen()) return;
    // The entry opens prefilled with the display string of the parameter's current value.
    const std::string shown = param->GetDisplayString(param->Value());
    const float midX = mRECT.MW();
    const float knobTop = GetWidgetBounds().T;
    SetTextEntryLength(kEntryLength);
    GetUI()->CreateTextEntry(
        *this, entryText,
        IRECT(midX - kEntryHalfWidth, knobTop - kEntryAbove, midX + kEntryHalfWidth, knobTop - kBubbleGap),
        shown.c_str(), -1);
}

void OutputKnobControl::OnTextEntryCompletion(const char* str, int) {
    // The typed text goes through the shared typed-value path for this control's parameter; the
    // redraw shows whatever value that sets.
    typed_value::sendTypedValue(*this, GetParamIdx(), str, false);
    SetDirty(false);
}

}  // namespace corvandell::controls
