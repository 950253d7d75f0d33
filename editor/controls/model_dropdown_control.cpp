/*
 * Draws the current model's name in a rounded box with a down arrow. A press opens a popup of
 * kModelNames with the current one checked. A chosen model other than the current one is handed to
 * select. Draw stores current() in shown, and IsDirty compares the two, so the box redraws when
 * the model is changed from elsewhere.
 */
#include "editor/controls/model_dropdown_control.hpp"

#include <algorithm>
#include <cassert>

#include "platform/iplug/igraphics/igraphics.hpp"

namespace ombrithal::controls {

using namespace iplug::igraphics;

namespace {

constexpr float kCornerRadius = 5.f;
constexpr IColor kFill(255, 10, 10, 10);
constexpr IColor kHoverFill(255, 25, 25, 25);
constexpr float kNameInsetLeft = 10.f;
constexpr float kNameInsetRight = 26.f;

}  // namespace

ModelDropdownControl::ModelDropdownControl(const IRECT& bounds, const IText& text, const IColor& border,
                                           std::function<int()> current, std::function<void(int)> select)
    : IControl(bounds), text(text), border(border), current(std::move(current)), select(std::move(select)) {
    // Both callbacks are called later without checks, so both must be set.
    assert(this->current && this->select);
}

ModelDropdownControl::~ModelDropdownControl() = default;

void ModelDropdownControl::OnMouseDown(float, float, const IMouseMod&) {
    if (!GetUI()) return;
    // The menu is rebuilt on every press so that the check mark follows the model current at that
    // moment.
    menu.Clear();
    const int model = current();
    for (int i = 0; i < static_cast<int>(kModelNames.size()); ++i)
        menu.AddItem(kModelNames[static_cast<size_t>(i)], -1,
                     i == model ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    GetUI()->CreatePopupMenu(*this, menu, mRECT, 0);
}

void ModelDropdownControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    // Redraws for the hover fill without triggering the control's action.
    SetDirty(false);
}

void ModelDropdownControl::OnMouseOut() {
    IControl::OnMouseOut();
    SetDirty(false);
}

void ModelDropdownControl::OnPopupMenuSelection(IPopupMenu* selectedMenu, int) {
    if (!selectedMenu) return;
    const int chosen = selectedMenu->GetChosenItemIdx();
    // An index outside the list is ignored, and picking the model already current does not call
    // select.
    if (chosen >= 0 && chosen < static_cast<int>(kModelNames.size()) && chosen != current()) select(chosen);
    SetDirty(false);
}

void ModelDropdownControl::Draw(IGraphics& g) {
    shown = current();
    g.FillRoundRect(mMouseIsOver ? kHoverFill : kFill, mRECT, kCornerRadius, &mBlend);
    g.DrawRoundRect(border, mRECT.GetPadded(-0.5f), kCornerRadius, &mBlend, 1.f);
    // The clamp keeps an out-of-range value from current() inside kModelNames, drawing the first
    // or last name instead.
    const int model = std::clamp(shown, 0, static_cast<int>(kModelNames.size()) - 1);
    g.DrawText(text.WithAlign(EAlign::Near), kModelNames[static_cast<size_t>(model)],
               IRECT(mRECT.L + kNameInsetLeft, mRECT.T, mRECT.R - kNameInsetRight, mRECT.B), &mBlend);
    const float midY = mRECT.MH();
    // A downward arrow 10 points wide, 15 points in from the right edge, inside the 26-point space
    // the name leaves free.
    g.FillTriangle(text.mFGColor, mRECT.R - 20.f, midY - 2.f, mRECT.R - 10.f, midY - 2.f, mRECT.R - 15.f,
                   midY + 4.f, &mBlend);
}

// Dirty whenever the model has changed since the last draw, even with no mouse activity.
bool ModelDropdownControl::IsDirty() { return current() != shown || IControl::IsDirty(); }

}  // namespace ombrithal::controls
