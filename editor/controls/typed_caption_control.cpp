/*
 * A caption that opens a text entry over itself on a left click or double click, prefilled with
 * the text of the parameter's current value. On completion, text that differs from what the entry
 * opened with goes through sendTypedValue without the thousands suffix. While hovered, the caption
 * is drawn in the entry's colour.
 */
#include "editor/controls/typed_caption_control.hpp"

#include "editor/controls/typed_value.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "platform/iplug/iparam.hpp"

namespace corvandell::controls::typed_value {

using namespace iplug::igraphics;

namespace {

// The entry is 18 px tall and centred vertically on the caption, whatever the caption's height.
constexpr float kEntryHalfHeight = 9.f;
constexpr int kEntryLength = 16;

}  // namespace

TypedCaptionControl::TypedCaptionControl(const IRECT& bounds, int paramIdx, const IText& text,
                                         const IText& entryText)
    : ICaptionControl(bounds, paramIdx, text, COLOR_TRANSPARENT, true), entryText(entryText) {}

TypedCaptionControl::~TypedCaptionControl() = default;

void TypedCaptionControl::openEntry(const IMouseMod& mod) {
    // One entry at a time: a click while another is open opens nothing.
    if (!mod.L || !GetUI() || GetUI()->IsTextEntryOpen()) return;
    const iplug::IParam* param = GetParam();
    if (!param) return;
    // The parameter's value now, not the one this control last drew.
    openedText = CaptionText(param->Value());
    const float midY = mRECT.MH();
    SetTextEntryLength(kEntryLength);
    GetUI()->CreateTextEntry(*this, entryText,
                             IRECT(mRECT.L, midY - kEntryHalfHeight, mRECT.R, midY + kEntryHalfHeight),
                             openedText.c_str(), -1);
}

void TypedCaptionControl::OnMouseDown(float, float, const IMouseMod& mod) { openEntry(mod); }

void TypedCaptionControl::OnMouseDblClick(float, float, const IMouseMod& mod) { openEntry(mod); }

void TypedCaptionControl::OnTextEntryCompletion(const char* str, int) {
    // allowK is false here, so "2k" reads as 2.
    if (!asOpened(str)) sendTypedValue(*this, GetParamIdx(), str, false);
    SetDirty(false);
}

void TypedCaptionControl::Draw(IGraphics& g) {
    if (!mMouseIsOver) {
        ICaptionControl::Draw(g);
        return;
    }
    // The colour is swapped only around the base Draw, so mText keeps its own colour for the next
    // unhovered draw.
    const IColor own = mText.mFGColor;
    mText.mFGColor = entryText.mFGColor;
    ICaptionControl::Draw(g);
    mText.mFGColor = own;
}

}  // namespace corvandell::controls::typed_value
