#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/igraphics/ipopup_menu.hpp"

namespace corvandell::controls {

// Everything the preset bar asks of the product. An empty member means the feature is absent.
struct PresetHooks {
    std::function<std::vector<std::string>()> names;  // user presets, in display order
    std::function<std::string()> current;             // "" when there is no current preset
    std::function<void(const std::string&)> load;
    std::function<void(const std::string&)> save;
    std::function<void(const std::string&)> remove;
    std::function<bool()> modified;
    std::function<std::vector<std::string>()> factoryNames;
    std::function<void(const std::string&)> loadFactory;
    std::function<bool()> currentIsFactory;
};

// The strip along the top of the editor: an optional label, previous arrow, the current preset's name ("*"
// when changed), next arrow, "Save", "Save as", "Delete" and a menu button. Knows nothing of files: all goes
// through the hooks. Main thread only.
class PresetBarControl : public iplug::igraphics::IControl {
  public:
    struct Entry {
        std::string name;
        bool factory = false;
    };

    struct Style {
        iplug::igraphics::IColor fieldColour;    // name field and buttons
        iplug::igraphics::IColor outlineColour;  // their outlines
        iplug::igraphics::IColor textColour;     // active texts and arrows, menu bars while hovered
        iplug::igraphics::IColor dimColour;      // the same inactive, the label, "no preset"
        iplug::igraphics::IColor hoverColour;    // laid over a hovered region
        iplug::igraphics::IColor warnColour;     // Delete while it asks "Sure?"
        iplug::igraphics::IText text;            // every text and the name entry
        float scale = 1.f;                       // preferred name width, label room and entry width
        std::string label;                       // left of the arrows; "" for none
        iplug::igraphics::IColor barColour;
        iplug::igraphics::IColor lineColour;  // the line along the bottom edge
        float padLeft = 0.f;
        float padRight = 0.f;
    };

    // Numbered as regionAt reports them.
    enum Region { kNoRegion = 0, kPrevious, kName, kNext, kSave, kSaveAs, kDelete, kMenu };
    // Rectangles of regions 1 to 7 in order; the menu's is empty without a menu opener.
    using Regions = std::array<iplug::igraphics::IRECT, 7>;

    PresetBarControl(const iplug::igraphics::IRECT& bounds, Style style, PresetHooks hooks,
                     std::function<void(const iplug::igraphics::IRECT&)> openMenu);
    ~PresetBarControl() override;

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void OnTextEntryCompletion(const char* text, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    int regionAt(float x, float y) const;
    void step(int delta);
    void openList();
    void promptForName();
    Regions layout() const;
    // Reads the names again: factory entries first, then user entries.
    const std::vector<Entry>& refreshNames();
    // The name cut to whole characters followed by "…" when it is wider than maxWidth.
    std::string fitted(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& text,
                       const std::string& name, float maxWidth);
    void drawHamburger(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect, bool hovered);

  private:
    std::string currentName() const;
    bool currentIsFactory() const;
    bool editable() const;
    float inset() const;
    // Runs a hook that may show a message box, from a copy of it: the host may close the editor while the box
    // shows, and the bar and its hooks go with it. True when the bar is still there.
    bool runHook(const std::function<void(const std::string&)>& hook, const std::string& name);
    bool loadEntry(const Entry& entry);

    Style style;
    PresetHooks hooks;
    std::function<void(const iplug::igraphics::IRECT&)> openMenu;
    iplug::igraphics::IPopupMenu menu;
    std::vector<Entry> listed;  // the entries behind the open list; an item's tag indexes it
    std::string pendingDelete;  // the name whose deletion waits for a second click
    std::vector<Entry> entries;
    bool hasEntries = false;
    bool namesLoaded = false;
    std::string fittedName;
    std::string fittedText;
    float fittedWidth = -1.f;
    int hovered = kNoRegion;
};

}  // namespace corvandell::controls
