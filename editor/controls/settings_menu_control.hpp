#pragma once

#include <functional>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"

// The editor's menu of preferences: accent colour, window size, a block of further items (the update switch)
// and the version line. Invisible and deaf to the mouse; the preset bar's menu button opens it through
// OpenAt. Main thread only.
class SettingsMenuControl : public iplug::igraphics::IControl {
  public:
    // Any of these may be empty; its items then do nothing.
    struct Actions {
        std::function<float()> getScale;
        std::function<void(float)> setScale;
        std::function<int()> getAccent;
        std::function<void(int)> setAccent;
        // Appends a block of exactly two items (the update switch and a separator).
        std::function<void(iplug::igraphics::IPopupMenu&)> addExtraItems;
        // An item of that block was chosen, by its index within the block.
        std::function<void(int)> extraItemChosen;
    };

    struct Size {
        const char* label;
        float scale;
    };
    static constexpr Size kSizes[4] = {
        {"Window 0.75x", 0.75f}, {"Window 1x", 1.f}, {"Window 1.5x", 1.5f}, {"Window 2x", 2.f}};

    SettingsMenuControl(Actions actions, const char* version);

    // Fills the menu afresh and opens it hanging from rect.
    iplug::igraphics::IPopupMenu* OpenAt(const iplug::igraphics::IRECT& rect);

    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

  private:
    Actions actions;
    const char* version;  // never null
    iplug::igraphics::IPopupMenu menu;
};
