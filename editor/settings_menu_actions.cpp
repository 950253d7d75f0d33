/*
 * Builds the settings menu's callbacks, each capturing the plug-in by reference and forwarding
 * scale and accent reads and writes to it. The second overload reuses the first and adds the
 * update pill's menu items plus a toggle for update checking.
 */
#include "editor/settings_menu_actions.hpp"

#include <mutex>

#include "editor/controls/update_pill_control.hpp"
#include "plugin/ombrithal.hpp"

SettingsMenuControl::Actions settingsMenuActions(Ombrithal& plug) {
    SettingsMenuControl::Actions actions;
    actions.getScale = [&plug] { return plug.editorScale(); };
    actions.setScale = [&plug](float scale) { plug.applyEditorScale(scale); };
    actions.getAccent = [&plug] { return plug.accentIndex.load(std::memory_order_acquire); };
    // A new row is rebuilt in at the next idle tick; the same row asks for nothing.
    actions.setAccent = [&plug](int row) { plug.setAccentIndex(row); };
    return actions;
}

SettingsMenuControl::Actions settingsMenuActions(Ombrithal& plug,
                                                 corvandell::controls::UpdatePillControl& pill) {
    SettingsMenuControl::Actions actions = settingsMenuActions(plug);
    actions.addExtraItems = [&pill](iplug::igraphics::IPopupMenu& menu) { pill.addMenuItems(menu); };
    actions.extraItemChosen = [&plug, &pill](int item) {
        // Only item 0 acts, and only when an update check object exists.
        if (item != 0 || !plug.updateCheck) return;  // the block's separator
        int enabled = 0;
        {
            // Reads the flag under the check's mutex, then sets the opposite through setEnabled
            // outside the lock and marks the pill dirty so it redraws.
            std::lock_guard lock(plug.updateCheck->mutex);
            enabled = plug.updateCheck->enabled;
        }
        plug.updateCheck->setEnabled(enabled == 0);
        pill.SetDirty(false);
    };
    return actions;
}
