#include "editor/settings_menu_actions.hpp"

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
