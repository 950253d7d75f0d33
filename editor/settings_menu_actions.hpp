#pragma once

#include "editor/controls/settings_menu_control.hpp"

class Ombrithal;

// The settings menu's hooks on the plug-in: the editor scale and the accent. The update item's two hooks are
// the update pill's and stay empty here. The plug-in outlives every editor that holds them.
SettingsMenuControl::Actions settingsMenuActions(Ombrithal& plug);
