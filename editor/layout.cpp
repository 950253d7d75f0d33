// The editor's layout: the frame around the parameter panel (title, bypass switch, logo, status line, output
// knob, corner handle) and the hooks through which its controls reach the plug-in.

#include "editor/controls/corner_scale_control.hpp"
#include "editor/controls/output_knob_control.hpp"
#include "editor/controls/pill_toggle_control.hpp"
#include "editor/editor_style.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"

using namespace iplug::igraphics;
using namespace ombrithal::editor;

namespace {

constexpr IColor kWindowBackground(255, 10, 10, 10);
constexpr IColor kPanelColour(255, 20, 20, 20);
constexpr IColor kHintColour(77, 250, 250, 250);
constexpr int kTitleTag = 0;
constexpr int kStatusLineTag = 1;
constexpr float kLogoHeight = 22.f;

}  // namespace

void Ombrithal::layout(IGraphics* g) {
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

    g->AttachControl(new IPanelControl(IRECT(14, 96, 528, 552), kPanelColour), kNoTag, "");
    layoutField(g, accent, kTextColour, kDimColour);
    g->AttachControl(new ITextControl(IRECT(28, 48, 378, 82), "OMBRITHAL", title, DEFAULT_BGCOLOR, false),
                     kTitleTag, "");
    g->AttachControl(new PillToggleControl(IRECT(408, 47, 514, 77), kBypass, "ACTIVE", "BYPASSED", small, 1.f,
                                           accent, true),
                     kNoTag, "");

    const ISVG logo = g->LoadSVG("ombrithal-lockup.svg", "px", 72.f);
    if (logo.IsValid() && logo.W() > 0.f && logo.H() > 0.f)
        g->AttachControl(
            new ISVGControl(IRECT(28, 568, 28 + kLogoHeight * logo.W() / logo.H(), 590), logo, false), kNoTag,
            "");
    else
        g->AttachControl(
            new ITextControl(IRECT(28, 570, 300, 588), "OMBRITHAL", label, DEFAULT_BGCOLOR, false), kNoTag,
            "");

    g->AttachControl(new ITextControl(IRECT(150, 571, 392, 587), "", hint, DEFAULT_BGCOLOR, false),
                     kStatusLineTag, "");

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

    shownStatusText.clear();  // the next idle tick writes the new status line
    g->AttachControl(new CornerScaleControl(IRECT(528, 592, 540, 604)), kNoTag, "");
}
