#pragma once

#include "editor/controls/settings_menu_control.hpp"

class Ombrithal;

namespace corvandell::controls {
class UpdatePillControl;
}

// The settings menu's hooks on the plug-in: the editor scale and the accent. The update item's two hooks stay
// empty. The plug-in outlives every editor that holds them.
SettingsMenuControl::Actions settingsMenuActions(Ombrithal& plug);

// The same with the update block: the pill's items, and choosing "Check for updates" switches checking and
// redraws the pill. The pill lives as long as the editor that holds the menu.
SettingsMenuControl::Actions settingsMenuActions(Ombrithal& plug,
                                                 corvandell::controls::UpdatePillControl& pill);
