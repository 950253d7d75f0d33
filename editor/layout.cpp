// The editor's layout: the frame around the parameter panel (title, bypass switch, settings menu, preset bar,
// logo, status line, output knob, corner handle) and the hooks through which its controls reach the plug-in.

#include <system_error>

#include "editor/controls/corner_scale_control.hpp"
#include "editor/controls/output_knob_control.hpp"
#include "editor/controls/pill_toggle_control.hpp"
#include "editor/controls/preset_bar_control.hpp"
#include "editor/controls/settings_menu_control.hpp"
#include "editor/controls/update_pill_control.hpp"
#include "editor/editor_style.hpp"
#include "editor/settings_menu_actions.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"
#include "presets/factory_presets.hpp"
#include "presets/format.hpp"
#include "presets/preset_file.hpp"

using namespace iplug::igraphics;
using namespace ombrithal::editor;
using corvandell::controls::PresetBarControl;
using corvandell::controls::PresetHooks;

namespace {

// Colours are given alpha first, so 255 is opaque and the hint colour's 77 is mostly transparent.
constexpr IColor kWindowBackground(255, 10, 10, 10);
constexpr IColor kPanelColour(255, 20, 20, 20);
constexpr IColor kHintColour(77, 250, 250, 250);
// Looked up by makeRoomForUpdatePill to narrow the title or give its width back.
constexpr int kTitleTag = 0;
constexpr IRECT kTitleBounds(28, 48, 378, 82);
constexpr float kTitleGapToPill = 10.f;
// Must equal the tag the idle handler uses to find the status line and write its text.
constexpr int kStatusLineTag = 1;
constexpr float kLogoHeight = 22.f;

PresetBarControl::Style presetBarStyle() {
    PresetBarControl::Style style;
    style.fieldColour = kPanelColour;
    style.outlineColour = IColor(77, 250, 250, 250);
    style.textColour = kTextColour;
    style.dimColour = kDimColour;
    style.hoverColour = IColor(20, 250, 250, 250);
    style.warnColour = IColor(255, 255, 157, 46);
    style.text = entryStyle(11.f, kTextColour);
    style.scale = 1.f;
    style.label = "";
    style.barColour = IColor(255, 17, 17, 17);
    style.lineColour = IColor(26, 250, 250, 250);
    style.padLeft = 28.f;
    style.padRight = 28.f;
    return style;
}

// The first listed user preset of exactly this name, if any.
std::optional<corvandell::presets::SavedPreset> listedPreset(const Ombrithal& plug, const std::string& name) {
    for (auto& preset : plug.savedPresets())
        if (preset.name == name) return std::move(preset);
    return std::nullopt;
}

// The hooks capture the plug-in by reference, so the preset bar holding them must not outlive it.
// names, load and remove each read savedPresets afresh, so a name no longer listed makes load or
// remove do nothing.
PresetHooks presetHooks(Ombrithal& plug) {
    PresetHooks hooks;
    hooks.names = [&plug] {
        std::vector<std::string> names;
        for (const auto& preset : plug.savedPresets()) names.push_back(preset.name);
        return names;
    };
    hooks.current = [&plug] { return plug.presetName(); };
    hooks.load = [&plug](const std::string& name) {
        if (auto preset = listedPreset(plug, name)) plug.loadPreset(*preset);
    };
    hooks.save = [&plug](const std::string& name) { plug.saveFromPresetBar(name); };
    hooks.remove = [&plug](const std::string& name) {
        if (auto preset = listedPreset(plug, name)) plug.removePreset(*preset);
    };
    hooks.modified = [&plug] { return plug.presetModified(); };
    // Factory names do not depend on the plug-in, so this lambda captures nothing.
    hooks.factoryNames = [] {
        std::vector<std::string> names;
        for (const auto& preset : ombrithal::offline::factoryPresets()) names.push_back(preset.name);
        return names;
    };
    hooks.loadFactory = [&plug](const std::string& name) { plug.loadFactoryPreset(name); };
    hooks.currentIsFactory = [&plug] { return plug.presetIsFactory(); };
    return hooks;
}

}  // namespace

void Ombrithal::saveFromPresetBar(const std::string& name) {
    // Saving the user preset that is loaded replaces its file without a question.
    if (name == presetName() && !presetIsFactory()) {
        savePreset(name, false);
        return;
    }
    // Otherwise look for an existing file at the path this name maps to in the preset format and
    // folder.
    const auto path =
        corvandell::presets::presetPathForName(ombrithal::offline::kPresetFormat, presetDirectory(), name);
    std::error_code error;
    // The error_code overload does not throw; a failed status counts as no file, so the save goes
    // ahead without asking.
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        // Asking from inside the bar's own handler is not allowed: the next idle tick asks, for the latest
        // name.
        pendingOverwriteName = name;
        return;
    }
    // No file is there, so it saves at once, passing false as the direct path above does; the idle
    // handler's deferred call passes true.
    savePreset(name, false);
}

void Ombrithal::makeRoomForUpdatePill(const IRECT& pill) {
    IGraphics* ui = GetUI();
    IControl* title = ui ? ui->GetControlWithTag(kTitleTag) : nullptr;
    if (!title) return;
    IRECT bounds = kTitleBounds;
    // An empty rect means no pill is shown, so the title gets its full 28 to 378 span back; a pill
    // starting at 238 cuts the title's right edge to 228.
    if (pill != IRECT()) bounds.R = pill.L - kTitleGapToPill;
    title->SetTargetAndDrawRECTs(bounds);
    // After moving, the title drops its hover state and recomputes its layout, and every control
    // is marked for redrawing.
    title->ClearMouseOver();
    title->OnResize();
    ui->SetAllControlsDirty();
}

void Ombrithal::layout(IGraphics* g) {
    // A null graphics context lays out nothing.
    if (!g) return;
    g->LoadFont(kRegularFont, "Roboto-Regular.ttf");
    g->LoadFont(kBoldFont, "RobotoCondensed-Bold.ttf");
    g->SetLayoutOnResize(false);  // laid out once; a resize only changes the draw scale

    const IColor accent = resolvedAccent(255);
    const IText title = textStyle(kBoldFont, 25.f, kTextColour, EAlign::Near);
    const IText small = textStyle(kRegularFont, 11.5f, kTextColour, EAlign::Center);
    const IText label = textStyle(kBoldFont, 15.f, kDimColour, EAlign::Near);
    const IText hint = textStyle(kRegularFont, 12.f, kHintColour, EAlign::Center);

    g->AttachPanelBackground(IPattern(kWindowBackground));
    g->EnableMouseOver(true);

    // The dark panel is attached before layoutField, so the field's controls come after it in the
    // attach order.
    g->AttachControl(new IPanelControl(IRECT(14, 96, 528, 552), kPanelColour), kNoTag, "");
    layoutField(g, accent, kTextColour, kDimColour);
    g->AttachControl(new ITextControl(kTitleBounds, "OMBRITHAL", title, DEFAULT_BGCOLOR, false), kTitleTag,
                     "");
    g->AttachControl(new PillToggleControl(IRECT(408, 47, 514, 77), kBypass, "ACTIVE", "BYPASSED", small, 1.f,
                                           accent, true),
                     kNoTag, "");

    // The update notice is made first (the settings menu's update item reaches it) but attached after the
    // menu.
    auto* notice = new corvandell::controls::UpdatePillControl(
        IRECT(238, 47, 398, 77), small, updateCheck.get(),
        [this](const IRECT& pill) { makeRoomForUpdatePill(pill); });
    SettingsMenuControl::Actions actions = settingsMenuActions(*this, *notice);
    auto* settings = new SettingsMenuControl(std::move(actions), ombrithal::plugin::kVersionText);
    g->AttachControl(settings, kNoTag, "");
    g->AttachControl(notice, kNoTag, "");

    // The bar spans the full 542-point width across the top 32 points. Its menu request opens the
    // settings menu at the rect the bar passes, through the settings pointer captured here.
    g->AttachControl(new PresetBarControl(IRECT(0, 0, 542, 32), presetBarStyle(), presetHooks(*this),
                                          [settings](const IRECT& at) { settings->OpenAt(at); }),
                     kNoTag, "");

    const ISVG logo = g->LoadSVG("ombrithal-lockup.svg", "px", 72.f);
    // The width follows the SVG's aspect at a 22-point height, so a 200 by 50 logo gets 88 points,
    // from 28 to 116. An invalid or zero-sized SVG falls back to a text logo, which also keeps the
    // division away from zero.
    if (logo.IsValid() && logo.W() > 0.f && logo.H() > 0.f)
        g->AttachControl(
            new ISVGControl(IRECT(28, 568, 28 + kLogoHeight * logo.W() / logo.H(), 590), logo, false), kNoTag,
            "");
    else
        g->AttachControl(
            new ITextControl(IRECT(28, 570, 300, 588), "OMBRITHAL", label, DEFAULT_BGCOLOR, false), kNoTag,
            "");

    // Created empty; the idle handler finds it by this tag and fills it in.
    g->AttachControl(new ITextControl(IRECT(150, 571, 392, 587), "", hint, DEFAULT_BGCOLOR, false),
                     kStatusLineTag, "");

    // The sweep runs from -135 to 135 degrees with its arc anchored at 0, the middle, like the
    // centred knobs of the field.
    auto* output = new corvandell::controls::OutputKnobControl(
        IRECT(468, 540, 538, 590), kOutput, "", knobStyle(accent, kTextColour), false, false, -135.f, 135.f,
        0.f, EDirection::Vertical, 4.0, 2.f);
    output->ringColour = kRingColour;
    output->bubbleBorder = kRingColour;
    output->bubbleFill = kEntryBackground;
    output->bubbleText = textStyle(kRegularFont, 12.5f, kTextColour, EAlign::Center);
    output->entryText = entryStyle(12.5f, kTextColour);
    output->knobSize = 22.f;
    g->AttachControl(output, kNoTag, "");

    // Clearing this while the new status control holds no text makes the idle comparison differ,
    // even when the text itself is unchanged.
    shownStatusText.clear();  // the next idle tick writes the new status line
    // The corner handle is attached last, in the bottom-right corner of the 542 by 606 design.
    g->AttachControl(new CornerScaleControl(IRECT(528, 592, 540, 604)), kNoTag, "");
}
