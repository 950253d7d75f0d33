/*
 * Lays out and runs a preset strip whose every action goes through PresetHooks. layout computes
 * seven rectangles from the bar's height on every call, regionAt hit-tests them, and the mouse
 * handlers dispatch by region: the arrows step through the refreshed name list, the name field
 * opens a popup of it, Save and Delete call hooks for the current preset, Save as opens a text
 * entry, and the menu region calls openMenu. Names are cached in `entries` by refreshNames,
 * `listed` keeps the snapshot an open popup indexes, and `pendingDelete` makes Delete need two
 * clicks on the same name. Draw reads the current name and hooks on each paint and caches the last
 * fitted name.
 */
#include "editor/controls/preset_bar_control.hpp"

#include <algorithm>
#include <utility>

#include "platform/iplug/igraphics/igraphics.hpp"

namespace corvandell::controls {

using iplug::igraphics::EAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// Sizes as fractions of the regions' height h, or of the bar's height for the inset.
constexpr float kInsetFraction = 0.18f;
// The inset never drops under 2 points, even for a very short bar.
constexpr float kMinInset = 2.f;
constexpr float kMenuOverhang = 0.27f;  // the menu button reaches this far right of the right pad
constexpr float kMenuGap = 0.5f;
constexpr float kLeftOverhang = 0.28f;  // the previous arrow starts this far left of the left pad
constexpr float kLabelRoom = 120.f;     // points at scale 1
constexpr float kGap = 0.16f;
constexpr float kButtonWidth = 3.4f;
constexpr float kNameWidth = 210.f;  // preferred, points at scale 1
constexpr float kEntryWidth = 220.f;
constexpr int kEntryLength = 80;
constexpr float kArrowHalfWidth = 0.22f;
constexpr float kArrowHalfHeight = 0.26f;
constexpr float kBarWidth = 0.46f;
constexpr float kBarThickness = 0.085f;
constexpr float kBarSpacing = 0.21f;

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr char kNoPreset[] = "no preset";
constexpr char kModifiedMark[] = "*";

// Strips spaces and tabs from both ends; an all-blank name gives "", which OnTextEntryCompletion
// then refuses.
std::string trimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Removes the last UTF-8 character: its continuation bytes, then its lead byte. Stray continuation bytes with
// no lead byte go one by one and the text simply ends up empty.
void popCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

// Only the returned width is used; the measured box is discarded.
float widthOf(IGraphics& g, const IText& text, const std::string& str) {
    IRECT box;
    return g.MeasureText(text, str.c_str(), box);
}

}  // namespace

PresetBarControl::PresetBarControl(const IRECT& bounds, Style style, PresetHooks hooks,
                                   std::function<void(const IRECT&)> openMenu)
    : IControl(bounds), style(std::move(style)), hooks(std::move(hooks)), openMenu(std::move(openMenu)) {}

PresetBarControl::~PresetBarControl() = default;

// Without a `current` hook the bar behaves as if no preset is current.
std::string PresetBarControl::currentName() const { return hooks.current ? hooks.current() : std::string(); }

// A missing hook counts as a user preset.
bool PresetBarControl::currentIsFactory() const { return hooks.currentIsFactory && hooks.currentIsFactory(); }

// Save and Delete work only on a named user preset: not on "no preset" and not on a factory one.
bool PresetBarControl::editable() const { return !currentName().empty() && !currentIsFactory(); }

// For a 40-point bar the inset is 0.18 · 40 = 7.2; below about 11 points the 2-point floor takes
// over.
float PresetBarControl::inset() const { return std::max(kMinInset, kInsetFraction * mRECT.H()); }

PresetBarControl::Regions PresetBarControl::layout() const {
    const float pad = inset();
    const float top = mRECT.T + pad;
    const float bottom = mRECT.B - pad;
    const float h = bottom - top;
    Regions regions{};

    // Laid out right to left first: the optional menu button, then x becomes the right limit for
    // the rest of the row.
    float x = mRECT.R - style.padRight;
    if (openMenu) {
        // A square of side h pushed kMenuOverhang · h past the right pad; x then moves to its left
        // edge less half an h.
        regions[kMenu - 1] = IRECT(x - h + kMenuOverhang * h, top, x + kMenuOverhang * h, bottom);
        x = regions[kMenu - 1].L - kMenuGap * h;
    }
    // The previous arrow starts slightly left of the left pad, and a label pushes the row right by
    // 120 points at scale 1.
    float left = mRECT.L + style.padLeft - kLeftOverhang * h;
    if (!style.label.empty()) left += kLabelRoom * style.scale;

    const float gap = kGap * h;
    const float bw = kButtonWidth * h;
    // Everything in the row besides the name: two gaps, three buttons, the two arrows (2h) and the
    // half-h space before Save.
    const float fixed = 2.f * gap + 3.f * bw + 2.5f * h;
    // The name gets its preferred width when the row fits before x, otherwise what is left, but
    // never less than h. Example with h = 20, scale 1 and x − left = 300: gap 3.2, bw 68, fixed =
    // 6.4 + 204 + 50 = 260.4; min(470.4, 300) − 260.4 gives 39.6.
    const float nameWidth = std::max(h, std::min(kNameWidth * style.scale + fixed, x - left) - fixed);

    // Previous arrow, name and next arrow abut; Save starts half an h after the next arrow, and
    // the buttons are spaced by gap.
    regions[kPrevious - 1] = IRECT(left, top, left + h, bottom);
    regions[kName - 1] = IRECT(regions[kPrevious - 1].R, top, regions[kPrevious - 1].R + nameWidth, bottom);
    regions[kNext - 1] = IRECT(regions[kName - 1].R, top, regions[kName - 1].R + h, bottom);
    const float saveLeft = regions[kNext - 1].R + 0.5f * h;
    regions[kSave - 1] = IRECT(saveLeft, top, saveLeft + bw, bottom);
    regions[kSaveAs - 1] = IRECT(regions[kSave - 1].R + gap, top, regions[kSave - 1].R + gap + bw, bottom);
    regions[kDelete - 1] =
        IRECT(regions[kSaveAs - 1].R + gap, top, regions[kSaveAs - 1].R + gap + bw, bottom);
    // Without an opener the menu rectangle stays value-initialised.
    return regions;
}

int PresetBarControl::regionAt(float x, float y) const {
    const Regions regions = layout();
    // Regions 1 to 6 are tried in order and the first that contains the point wins; the menu is
    // tried only with an opener, since its rectangle is otherwise empty.
    for (int r = kPrevious; r <= kDelete; ++r)
        if (regions[r - 1].Contains(x, y)) return r;
    if (openMenu && regions[kMenu - 1].Contains(x, y)) return kMenu;
    return kNoRegion;
}

const std::vector<PresetBarControl::Entry>& PresetBarControl::refreshNames() {
    entries.clear();
    // Factory names are listed only when a factory loader exists, so every entry can be loaded.
    if (hooks.factoryNames && hooks.loadFactory)
        for (std::string& name : hooks.factoryNames()) entries.push_back({std::move(name), true});
    if (hooks.names)
        for (std::string& name : hooks.names()) entries.push_back({std::move(name), false});
    // hasEntries decides whether the arrows draw active; namesLoaded lets Draw fetch the names on
    // first paint.
    hasEntries = !entries.empty();
    namesLoaded = true;
    return entries;
}

bool PresetBarControl::runHook(const std::function<void(const std::string&)>& hook, const std::string& name) {
    // A missing hook counts as success, so the caller carries on.
    if (!hook) return true;
    // The copy keeps the callable alive if the call destroys this control and with it `hooks`.
    const auto copy = hook;
    // The watch is taken before the call and asked after it, so callers learn whether the bar
    // still exists before touching members.
    const iplug::Lifetime::Watch bar = GetWatch();
    copy(name);
    return bar.Alive();
}

bool PresetBarControl::loadEntry(const Entry& entry) {
    // Factory entries load through the factory hook and others through the user hook, both via
    // runHook, so false means the bar is gone.
    return runHook(entry.factory ? hooks.loadFactory : hooks.load, entry.name);
}

void PresetBarControl::step(int delta) {
    const std::vector<Entry> list = refreshNames();
    if (list.empty()) return;
    const std::string cur = currentName();
    const bool factory = currentIsFactory();
    const auto count = static_cast<int>(list.size());
    // The current preset is matched by name and kind, so a user preset named like a factory one is
    // told apart.
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Entry& e) { return e.name == cur && e.factory == factory; });
    int target = 0;
    // Wraps around: with 5 entries, −1 from index 0 gives (0 − 1 + 5) % 5 = 4, and +1 from index 4
    // gives 0.
    if (found != list.end())
        target = (static_cast<int>(found - list.begin()) + delta + count) % count;
    else
        target = delta < 1 ? count - 1 : 0;
    // The hook may read the names again, so the entry is taken from the copy.
    if (loadEntry(list[static_cast<std::size_t>(target)])) SetDirty(false);
}

void PresetBarControl::openList() {
    // The popup's tags index `listed`, which stays as it is until the next list opens, even if
    // `entries` is read again meanwhile.
    listed = refreshNames();
    if (listed.empty()) return;
    // The member menu is reused, so its old items are cleared first.
    menu.Clear();
    const std::string cur = currentName();
    const bool factory = currentIsFactory();
    // Each item's tag is its index in `listed`; the current preset is ticked.
    auto itemFor = [&](std::size_t i) {
        const Entry& e = listed[i];
        const int flags = e.name == cur && e.factory == factory ? IPopupMenu::Item::kChecked : 0;
        return new IPopupMenu::Item(e.name.c_str(), flags, static_cast<int>(i));
    };
    std::size_t i = 0;
    // refreshNames puts factory entries first, so they form a leading run that goes into a
    // submenu, followed by a separator only when user entries follow.
    if (listed.front().factory) {
        auto* factoryMenu = new IPopupMenu("");
        for (; i < listed.size() && listed[i].factory; ++i) factoryMenu->AddItem(itemFor(i));
        menu.AddItem("Factory presets", factoryMenu);
        if (i < listed.size()) menu.AddItem(new IPopupMenu::Item("", IPopupMenu::Item::kSeparator, -1));
    }
    for (; i < listed.size(); ++i) menu.AddItem(itemFor(i));
    // The popup opens on the name field; the choice comes back through OnPopupMenuSelection.
    if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, menu, layout()[kName - 1], 0);
}

void PresetBarControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
    if (!chosen) return;
    const IPopupMenu::Item* item = chosen->GetChosenItem();
    if (!item) return;
    const int tag = item->GetTag();
    // Tags outside `listed`, such as the separator's −1, are ignored.
    if (tag < 0 || tag >= static_cast<int>(listed.size())) return;
    // Copied out of `listed` so the name handed to the hook does not live inside the bar, which
    // the hook may destroy.
    const Entry entry = listed[static_cast<std::size_t>(tag)];
    if (loadEntry(entry)) SetDirty(false);
}

void PresetBarControl::promptForName() {
    IGraphics* ui = GetUI();
    if (!ui) return;
    const IRECT name = layout()[kName - 1];
    // The entry is at least kEntryWidth points at scale 1 wide, centred on the name field, and as
    // wide as the field when that is wider.
    const float width = std::max(kEntryWidth * style.scale, name.W());
    const IRECT rect(name.MW() - 0.5f * width, name.T, name.MW() + 0.5f * width, name.B);
    SetTextEntryLength(kEntryLength);
    // Prefilled with the current name; the typed text comes back to OnTextEntryCompletion.
    ui->CreateTextEntry(*this, style.text, rect, currentName().c_str(), 0);
}

void PresetBarControl::OnTextEntryCompletion(const char* text, int) {
    // Nothing happens without text or a save hook; the name is trimmed and a blank one is dropped.
    if (!text || !hooks.save) return;
    const std::string name = trimBlanks(text);
    if (name.empty()) return;
    if (!runHook(hooks.save, name)) return;
    // Read again so the arrows and the popup include the new name.
    refreshNames();
    SetDirty(false);
}

void PresetBarControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const int r = regionAt(x, y);
    const std::string cur = currentName();
    // Delete takes two clicks: the first on an editable preset arms it for that name, the second
    // on the same name calls remove.
    if (r == kDelete) {
        if (!editable()) return;
        // Comparing names rather than keeping a flag means a current preset that changed since the
        // first click needs a new first click.
        if (pendingDelete == cur) {
            pendingDelete.clear();
            if (!runHook(hooks.remove, cur)) return;
            refreshNames();
        } else {
            pendingDelete = cur;  // the button now reads "Sure?"
        }
        SetDirty(false);
        return;
    }
    // Any other click disarms Delete before doing its own action.
    if (!pendingDelete.empty()) {
        pendingDelete.clear();
        SetDirty(false);
    }
    switch (r) {
        case kPrevious:
            step(-1);
            break;
        case kName:
            openList();
            break;
        case kNext:
            step(+1);
            break;
        case kSave:
            // Save on a non-editable preset only redraws; if the bar is gone after the hook, it
            // returns before touching members.
            if (editable() && !runHook(hooks.save, cur)) return;
            SetDirty(false);
            break;
        case kSaveAs:
            promptForName();
            break;
        case kMenu:
            // regionAt reports kMenu only when openMenu is set, so the call has a target.
            openMenu(layout()[kMenu - 1]);
            break;
        default:
            break;
    }
}

void PresetBarControl::OnMouseOver(float x, float y, const IMouseMod&) {
    const int r = regionAt(x, y);
    if (r == hovered) return;
    // Entering from outside reads the names again, so hasEntries follows presets added or removed
    // elsewhere.
    if (hovered == kNoRegion) refreshNames();  // the pointer comes from outside every region
    // Leaving the Delete button disarms it.
    if (hovered == kDelete) pendingDelete.clear();
    hovered = r;
    SetDirty(false);
}

void PresetBarControl::OnMouseOut() {
    // Skips the redraw when nothing is hovered or armed.
    if (hovered == kNoRegion && pendingDelete.empty()) return;
    hovered = kNoRegion;
    pendingDelete.clear();
    SetDirty(false);
}

std::string PresetBarControl::fitted(IGraphics& g, const IText& text, const std::string& name,
                                     float maxWidth) {
    // Same name and a width within half a point return the earlier result without measuring.
    if (name == fittedName && std::abs(maxWidth - fittedWidth) < 0.5f) return fittedText;
    fittedName = name;
    fittedWidth = maxWidth;
    // A name that fits is kept whole; otherwise characters are dropped from the end one at a time,
    // measuring each with the ellipsis, until one fits or nothing is left, which shows the
    // ellipsis alone.
    if (widthOf(g, text, name) <= maxWidth) {
        fittedText = name;
        return fittedText;
    }
    std::string shorter = name;
    for (;;) {
        popCharacter(shorter);
        if (shorter.empty()) {
            fittedText = kEllipsis;
            return fittedText;
        }
        std::string candidate = shorter + kEllipsis;
        if (widthOf(g, text, candidate) <= maxWidth) {
            fittedText = std::move(candidate);
            return fittedText;
        }
    }
}

// Three rounded bars centred in rect, each 0.46 of its width and at least one point thick, spaced
// 0.21 of its height apart; hovering adds the backing and brightens the bars.
void PresetBarControl::drawHamburger(IGraphics& g, const IRECT& rect, bool isHovered) {
    const float w = rect.W();
    const float a = rect.H();
    if (isHovered) g.FillRoundRect(style.hoverColour, rect, 0.25f * a, &mBlend);
    const IColor& colour = isHovered ? style.textColour : style.dimColour;
    const float thickness = std::max(1.f, kBarThickness * a);
    const float barWidth = kBarWidth * w;
    for (const float dy : {-kBarSpacing * a, 0.f, kBarSpacing * a}) {
        const float cy = rect.MH() + dy;
        const IRECT bar(rect.MW() - 0.5f * barWidth, cy - 0.5f * thickness, rect.MW() + 0.5f * barWidth,
                        cy + 0.5f * thickness);
        g.FillRoundRect(colour, bar, 0.5f * thickness, &mBlend);
    }
}

void PresetBarControl::Draw(IGraphics& g) {
    // The first paint reads the names if no mouse event has yet, so the arrows show the right
    // state.
    if (!namesLoaded) refreshNames();
    const std::string cur = currentName();
    const Regions regions = layout();
    const float pad = inset();
    const bool canEdit = editable();
    auto textIn = [&](const IColor& colour) { return style.text.WithFGColor(colour); };

    g.FillRect(style.barColour, mRECT, &mBlend);
    g.FillRect(style.lineColour, IRECT(mRECT.L, mRECT.B - 1.f, mRECT.R, mRECT.B), &mBlend);

    if (!style.label.empty()) {
        // The label takes the room from the left pad to one inset short of the previous arrow, and
        // is skipped when the layout leaves none.
        const IRECT labelRect(mRECT.L + style.padLeft, mRECT.T, regions[kPrevious - 1].L - pad, mRECT.B);
        if (labelRect.W() > 0.f)
            g.DrawText(textIn(style.dimColour).WithAlign(EAlign::Near), style.label.c_str(), labelRect);
    }

    // The name field.
    const IRECT& field = regions[kName - 1];
    g.FillRoundRect(style.fieldColour, field, 0.25f * field.H(), &mBlend);
    if (hovered == kName) g.FillRoundRect(style.hoverColour, field, 0.25f * field.H(), &mBlend);
    g.DrawRoundRect(style.outlineColour, field, 0.25f * field.H(), &mBlend, 1.f);
    const IRECT narrowed(field.L + pad, field.T, field.R - pad, field.B);
    if (cur.empty()) {
        g.DrawText(textIn(style.dimColour), kNoPreset, narrowed);
    } else {
        const IText nameText = textIn(style.textColour);
        const std::string suffix = hooks.modified && hooks.modified() ? kModifiedMark : "";
        // The modified mark is measured on its own and its width taken off first, so the name is
        // the part that gets cut and the mark stays visible.
        const float room = narrowed.W() - (suffix.empty() ? 0.f : widthOf(g, nameText, suffix));
        g.DrawText(nameText, (fitted(g, nameText, cur, room) + suffix).c_str(), narrowed);
    }

    // The arrows.
    const IColor& arrowColour = hasEntries ? style.textColour : style.dimColour;
    for (const int r : {kPrevious, kNext}) {
        const IRECT& arrow = regions[r - 1];
        if (hovered == r && hasEntries) g.FillRoundRect(style.hoverColour, arrow, 0.25f * arrow.H(), &mBlend);
        const float cx = arrow.MW();
        const float cy = arrow.MH();
        // The triangle's base is on the side opposite its tip: for previous dx is positive, so the
        // tip at cx − dx points left.
        const float dx = kArrowHalfWidth * arrow.W() * (r == kPrevious ? 1.f : -1.f);
        const float dy = kArrowHalfHeight * arrow.H();
        g.FillTriangle(arrowColour, cx + dx, cy - dy, cx + dx, cy + dy, cx - dx, cy, &mBlend);
    }

    // The buttons.
    const bool asking = canEdit && pendingDelete == cur;
    struct Button {
        int region;
        const char* text;
        bool active;
        bool warn;
    };
    // Save as is always active; Save and Delete follow editable.
    const Button buttons[] = {{kSave, "Save", canEdit, false},
                              {kSaveAs, "Save as", true, false},
                              {kDelete, asking ? "Sure?" : "Delete", canEdit, asking}};
    for (const Button& b : buttons) {
        const IRECT& rect = regions[b.region - 1];
        const float radius = 0.25f * rect.H();
        g.FillRoundRect(style.fieldColour, rect, radius, &mBlend);
        if (hovered == b.region && b.active) g.FillRoundRect(style.hoverColour, rect, radius, &mBlend);
        g.DrawRoundRect(b.warn ? style.warnColour : style.outlineColour, rect, radius, &mBlend, 1.f);
        const IColor& colour = b.warn ? style.warnColour : (b.active ? style.textColour : style.dimColour);
        g.DrawText(textIn(colour), b.text, rect);
    }

    if (openMenu) drawHamburger(g, regions[kMenu - 1], hovered == kMenu);
}

}  // namespace corvandell::controls
