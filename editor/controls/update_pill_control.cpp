/*
 * Shows the update notice as a pill sized to its label and anchored to the control's right edge;
 * the pill rectangle is both what is drawn and what is hit. relayout rebuilds the pill from
 * updates->notice() and the measured label, and calls `moved` only when the rectangle changes.
 * IsDirty polls the update check's generation on each redraw poll and lays out again once it has
 * moved. OnResize and SetText clear the pill first, so even an unchanged rectangle is reported
 * again.
 */
#include "editor/controls/update_pill_control.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/iplug/igraphics/igraphics.hpp"

namespace corvandell::controls {
namespace {

using iplug::igraphics::ECursor;
using iplug::igraphics::IPopupMenu;

constexpr const char* kLabelSuffix = " AVAILABLE";
constexpr const char* kMenuText = "Check for updates";
constexpr float kSideOfHeight = 1.f / 3.f;  // padding left and right of the label, in control heights
constexpr float kInsetOfHeight = 0.1f;      // the drawn shape is this much shorter at top and bottom
constexpr float kCornerOfShapeHeight = 1.f / 6.f;

}  // namespace

UpdatePillControl::UpdatePillControl(const IRECT& bounds, const iplug::igraphics::IText& text,
                                     updates::UpdateCheck* updates, std::function<void(const IRECT&)> moved)
    : IControl(bounds), updates(updates), moved(std::move(moved)) {
    mText = text;
}

void UpdatePillControl::relayout() {
    const auto notice = updates->notice();
    label.clear();
    url.clear();
    IRECT next;
    // Without a UI the label cannot be measured, so the pill stays empty until a later layout.
    if (notice && GetUI() != nullptr) {
        label = notice->version + kLabelSuffix;
        url = notice->url;
        IRECT measured;
        GetUI()->MeasureText(mText, label.c_str(), measured);
        // The width is the label's width plus a third of the height on each side, capped at the
        // control's width: a height of 30 and a 90 px label give 110.
        const float width = std::min(2.f * kSideOfHeight * mRECT.H() + measured.W(), mRECT.W());
        next = IRECT(mRECT.R - width, mRECT.T, mRECT.R, mRECT.B);
    }
    if (next == pill) return;
    pill = next;
    if (moved) moved(pill);
}

void UpdatePillControl::layOutAfresh() {
    const IRECT shown = pill;
    pill = IRECT();
    relayout();  // reports any pill it finds
    // The editor must also learn that a pill it made room for has gone.
    if (isEmpty(pill) && !isEmpty(shown) && moved) moved(pill);
}

bool UpdatePillControl::IsDirty() {
    int generation = 0;
    {
        const std::lock_guard lock(updates->mutex);
        // The generation is copied under the lock, which is released before relayout calls
        // notice().
        generation = updates->generation;
    }
    if (generation != seenGeneration) {
        // seenGeneration starts at -1, so a first poll at generation 0 lays out.
        seenGeneration = generation;
        relayout();
        return true;
    }
    return IControl::IsDirty();
}

void UpdatePillControl::Draw(iplug::igraphics::IGraphics& g) {
    // Draw lays out here as well when nothing is shown yet, for example when an earlier layout had
    // no UI to measure with.
    if (isEmpty(pill)) relayout();
    if (isEmpty(pill)) return;
    // For a height of 30 the inset is 3, the shape is 24 tall and the corner radius is 4.
    const float inset = kInsetOfHeight * pill.H();
    const IRECT shape(pill.L, pill.T + inset, pill.R, pill.B - inset);
    g.FillRoundRect(hovered ? hoverFill : fill, shape, shape.H() * kCornerOfShapeHeight, &mBlend);
    g.DrawText(mText.WithFGColor(textColour).WithAlign(iplug::igraphics::EAlign::Center), label.c_str(),
               shape);
}

void UpdatePillControl::OnMouseDown(float, float, const iplug::igraphics::IMouseMod&) {
    if (!url.empty() && GetUI() != nullptr) GetUI()->OpenURL(url.c_str(), nullptr, nullptr, nullptr);
}

bool UpdatePillControl::inPill(float x, float y) const {
    // The rectangle is half-open on the right and bottom, and an empty pill holds no point, so
    // IsHit lets every event through.
    return !isEmpty(pill) && pill.L <= x && x < pill.R && pill.T <= y && y < pill.B;
}

void UpdatePillControl::OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) {
    const bool inside = inPill(x, y);
    if (inside != hovered) {
        hovered = inside;
        if (GetUI() != nullptr) GetUI()->SetMouseCursor(inside ? ECursor::HAND : ECursor::ARROW);
        SetDirty(false);
    }
    IControl::OnMouseOver(x, y, mod);
}

void UpdatePillControl::OnMouseOut() {
    // The cursor goes back to the arrow only if this control had set the hand.
    if (hovered && GetUI() != nullptr) GetUI()->SetMouseCursor(ECursor::ARROW);
    hovered = false;
    SetDirty(false);
    IControl::OnMouseOut();
}

void UpdatePillControl::OnResize() { layOutAfresh(); }

void UpdatePillControl::SetText(const iplug::igraphics::IText& text) {
    mText = text;
    layOutAfresh();
}

bool UpdatePillControl::IsHit(float x, float y) const { return inPill(x, y); }

void UpdatePillControl::addMenuItems(IPopupMenu& menu) const {
    int enabled = 0;
    {
        const std::lock_guard lock(updates->mutex);
        enabled = updates->enabled;
    }
    // The item is ticked only when enabled is exactly 1.
    menu.AddItem(kMenuText, -1, enabled == 1 ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    menu.AddItem(new IPopupMenu::Item("", IPopupMenu::Item::kSeparator, -1));
}

}  // namespace corvandell::controls
