/*
 * Rebuilds the preferences popup on each opening, ticking the current accent and window size, and
 * maps the chosen item's position back to an action. Items are told apart only by index, so these
 * constants must follow the order OpenAt adds them in.
 */
#include "editor/controls/settings_menu_control.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/accents.hpp"

using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;

namespace {

constexpr int kAccentCount = static_cast<int>(ombrithal::plugin::kAccents.size());
// For example, a scale of 1.49 ticks "Window 1.5x", since |1.49 − 1.5| = 0.01 is under this
// tolerance.
constexpr float kScaleTick = 0.02f;  // a size is ticked when the scale lies this close to it

// Positions in the menu, separators included. Choices are told apart by position only, so the extra block
// must hold exactly two items.
constexpr int kFirstSize = kAccentCount + 1;
// Skips the four sizes and the separator after them; with six accents, the sizes sit at 7..10 and
// the extra items at 12 and 13.
constexpr int kFirstExtra = kFirstSize + 4 + 1;
constexpr int kExtraItems = 2;

}  // namespace

SettingsMenuControl::SettingsMenuControl(Actions actions, const char* version)
    : IControl(IRECT()), actions(std::move(actions)), version(version ? version : ""), menu("", 0, false) {
    // Hidden and deaf to the mouse, with empty bounds, it only owns the menu that selections come
    // back to.
    SetIgnoreMouse(true);
    Hide(true);
}

IPopupMenu* SettingsMenuControl::OpenAt(const IRECT& rect) {
    menu.Clear();
    // With no getter, accent row 0 is ticked, and below that the 1x size.
    const int accent = actions.getAccent ? actions.getAccent() : 0;
    for (int row = 0; row < kAccentCount; ++row)
        menu.AddItem(ombrithal::plugin::kAccents[static_cast<std::size_t>(row)].name, -1,
                     row == accent ? IPopupMenu::Item::kChecked : 0);
    menu.AddItem(new IPopupMenu::Item("", IPopupMenu::Item::kSeparator, -1));

    const float scale = actions.getScale ? actions.getScale() : 1.f;
    for (const Size& size : kSizes)
        menu.AddItem(size.label, -1,
                     std::fabs(scale - size.scale) < kScaleTick ? IPopupMenu::Item::kChecked : 0);
    menu.AddItem(new IPopupMenu::Item("", IPopupMenu::Item::kSeparator, -1));

    if (actions.addExtraItems) actions.addExtraItems(menu);
    menu.AddItem((std::string("Ombrithal ") + version).c_str(), -1, IPopupMenu::Item::kDisabled);

    iplug::igraphics::IGraphics* ui = GetUI();
    // Returns null while the control has no UI.
    return ui ? ui->CreatePopupMenu(*this, menu, rect, 0) : nullptr;
}

void SettingsMenuControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
    if (!chosen) return;
    const int i = chosen->GetChosenItemIdx();
    // Separators fall between these ranges and are ignored.
    if (i >= 0 && i < kAccentCount) {
        if (actions.setAccent) actions.setAccent(i);
    } else if (i >= kFirstSize && i < kFirstSize + 4) {
        if (actions.setScale) actions.setScale(kSizes[i - kFirstSize].scale);
    } else if (i >= kFirstExtra && i < kFirstExtra + kExtraItems) {
        if (actions.extraItemChosen) actions.extraItemChosen(i - kFirstExtra);
    }
}

void SettingsMenuControl::Draw(iplug::igraphics::IGraphics&) {}
