// The parameter panel between the title row and the status line: the display, the selectors, the equaliser,
// tail and space knobs with their captions, the section titles, labels and dividers. Every control it makes
// is kept in dimmedControls in the order made; those the panel's state changes are also kept by name.

#include <algorithm>
#include <array>

#include "editor/controls/decay_caption_control.hpp"
#include "editor/controls/model_dropdown_control.hpp"
#include "editor/controls/pill_toggle_control.hpp"
#include "editor/controls/reverb_display_control.hpp"
#include "editor/controls/ring_knob_control.hpp"
#include "editor/controls/typed_caption_control.hpp"
#include "editor/controls/variant_buttons_control.hpp"
#include "editor/editor_style.hpp"
#include "editor/eq_nodes.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/analyser_ring.hpp"
#include "plugin/ombrithal.hpp"
#include "reverb/variant_table.hpp"

using namespace iplug::igraphics;
using namespace ombrithal::editor;
using corvandell::controls::RingKnobControl;
using corvandell::controls::typed_value::TypedCaptionControl;

namespace {

// Only knob centres take this offset, because addKnob adds it. Captions, labels and dividers use
// absolute tops, so an equaliser knob given cy 292 is drawn centred at 324.
constexpr float kFieldTop = 32.f;  // the field's knob rows are given from the top of the field
constexpr float kCaptionHalfWidth = 40.f;
constexpr float kLabelHalfWidth = 50.f;
constexpr IColor kDividerColour(18, 250, 250, 250);
constexpr IColor kDropdownBorder(56, 250, 250, 250);
constexpr IColor kAxisColour(97, 250, 250, 250);
constexpr double kShortestDecaySeconds = 0.1;  // what the decay caption accepts
constexpr double kLongestDecaySeconds = 16.0;

// One knob of the space row with its label and caption under it.
struct SpaceKnob {
    int param;
    float size;
    // Field-relative like every knob cy, whereas labelTop and captionTop are absolute.
    float cy;
    bool centred;
    const char* label;
    float labelTop;
    float captionTop;
    bool release;  // the smaller, dimmer one
};

// Listed left to right. The 34-point release knob has cy 441, 4 points below the others, so it is
// centred at 473 against 469.
constexpr std::array<SpaceKnob, 4> kSpaceRow{{
    {kWidth, 52.f, 437.f, true, "WIDTH", 503.f, 521.f, false},
    {kDuck, 52.f, 437.f, false, "DUCK", 503.f, 521.f, false},
    {kDuckRelease, 34.f, 441.f, false, "RELEASE", 504.f, 520.f, true},
    {kMix, 52.f, 437.f, false, "MIX", 503.f, 521.f, false},
}};
constexpr float kRowLeft = 276.f;  // the equaliser and space rows spread their knobs over 276..512
constexpr float kRowRight = 512.f;

// Centres of knobs of the given sizes spread between left and right with equal gaps between their edges.
template <std::size_t N>
std::array<float, N> spreadCentres(const std::array<float, N>& sizes, float left, float right) {
    // Sums the sizes, then shares the remaining width equally among the N - 1 gaps. For three
    // 52-point knobs over 276 to 512 the gap is (236 - 156) / 2 = 40, giving centres 302, 394 and
    // 486.
    float total = 0.f;
    for (float s : sizes) total += s;
    const float gap = (right - left - total) / static_cast<float>(N - 1);
    std::array<float, N> centres{};
    float x = left;
    for (std::size_t i = 0; i < N; ++i) {
        centres[i] = x + sizes[i] / 2.f;
        x += sizes[i] + gap;
    }
    return centres;
}

}  // namespace

void Ombrithal::layoutField(IGraphics* g, const IColor& accent, const IColor& text, const IColor& dim) {
    // Starts from empty: the panel handles and the dimmed list refer only to controls made in this
    // call.
    panelControls = {};
    dimmedControls.clear();  // its capacity stays for the next layout
    panelStateKey = -1;

    const IText sectionText = textStyle(kBoldFont, 19.f, text, EAlign::Near);
    const IText pillText = textStyle(kRegularFont, 11.f, text, EAlign::Center);
    const IText labelText = textStyle(kRegularFont, 13.5f, text, EAlign::Center);
    const IText releaseLabelText = textStyle(kRegularFont, 12.f, dim, EAlign::Center);
    const IText captionText = textStyle(kRegularFont, 12.5f, dim, EAlign::Center);
    const IText noteText = textStyle(kRegularFont, 12.f, dim, EAlign::Near);
    const IText entryText = entryStyle(12.5f, text);
    const IText dropdownText = textStyle(kRegularFont, 12.5f, text, EAlign::Near);
    const IVStyle knobs = knobStyle(accent, text);
    const ReverbDisplayControl::Style displayStyle{accent,
                                                   text,
                                                   dim,
                                                   textStyle(kRegularFont, 11.5f, text, EAlign::Near),
                                                   textStyle(kRegularFont, 10.f, kAxisColour, EAlign::Far),
                                                   textStyle(kRegularFont, 11.5f, text, EAlign::Center)};

    auto add = [&](IControl* control) {
        g->AttachControl(control, kNoTag, "");
        dimmedControls.push_back(control);
        return control;
    };
    // The rect is shifted down by kFieldTop. Centred knobs start their value arc at 0, the middle
    // of the -135 to 135 sweep; the others start at -135. For cx 302, cy 292 and size 52 the rect
    // is (276, 298, 328, 350).
    auto addKnob = [&](int param, float cx, float cy, float size, bool centred) {
        auto* knob = new RingKnobControl(
            IRECT(cx - size / 2, cy - size / 2 + kFieldTop, cx + size / 2, cy + size / 2 + kFieldTop), param,
            "", knobs, false, false, -135.f, 135.f, centred ? 0.f : -135.f, EDirection::Vertical, 4.0, 2.f);
        knob->ringColour = kRingColour;
        return add(knob);
    };
    // A typed caption centred under cx, its top at top.
    auto addCaptionAt = [&](int param, float cx, float top) {
        return add(
            new TypedCaptionControl(IRECT(cx - kCaptionHalfWidth, top, cx + kCaptionHalfWidth, top + 14.f),
                                    param, captionText, entryText));
    };
    // Places the caption 25 points below the given y, with no kFieldTop, so equaliser captions at
    // 351 get a top of 376 and are 14 points tall.
    auto addCaption = [&](int param, float cx, float cy) { return addCaptionAt(param, cx, cy + 25.f); };
    auto addDivider = [&](float y) {
        // One point wide at x 248, running from y + 32 to y + 162, so the divider at 226 spans 258
        // to 388.
        add(new IPanelControl(IRECT(248, y + 32, 249, y + 162), kDividerColour));
    };
    auto addLabel = [&](const IRECT& bounds, const char* str, const IText& style) {
        return static_cast<ITextControl*>(add(new ITextControl(bounds, str, style, DEFAULT_BGCOLOR, false)));
    };

    // 1: the display, fed by the analyser ring and editing the equaliser through the host.
    ReverbDisplayControl::Actions actions;
    // Out-of-range nodes are ignored. A valid node is stored and the panel state is applied at
    // once, so the equaliser knobs and captions follow it.
    actions.select = [this](int node) {
        if (!isEqNode(node)) return;
        selectedEqNode = node;
        showPanelState();
    };
    // Opens gestures on both the node's frequency and its gain, so the host sees one drag as a
    // gesture on each parameter; endEdit closes the same pair.
    actions.beginEdit = [this](int node) {
        if (!isEqNode(node)) return;
        BeginInformHostOfParamChange(kNodeFreq[static_cast<std::size_t>(node)]);
        BeginInformHostOfParamChange(kNodeGain[static_cast<std::size_t>(node)]);
    };
    actions.endEdit = [this](int node) {
        if (!isEqNode(node)) return;
        EndInformHostOfParamChange(kNodeFreq[static_cast<std::size_t>(node)]);
        EndInformHostOfParamChange(kNodeGain[static_cast<std::size_t>(node)]);
    };
    // Each value is converted to normalized form and sent to the host as coming from the UI. The
    // parameter's resulting normalized value is then sent to the editor's controls, so the knobs
    // bound to it follow the drag.
    actions.setNode = [this](int node, double hz, double dB) {
        if (!isEqNode(node)) return;
        const std::pair<int, double> edits[] = {{kNodeFreq[static_cast<std::size_t>(node)], hz},
                                                {kNodeGain[static_cast<std::size_t>(node)], dB}};
        for (auto [param, value] : edits) {
            SendParameterValueFromUI(param, GetParam(param)->ToNormalized(value));
            SendParameterValueFromDelegate(param, GetParam(param)->GetNormalized(), true);
        }
    };
    actions.setMidQ = [this](double q) { setFromPanel(kMidQ, q); };
    ReverbDisplayControl::Source source;
    // Hands the display up to max analyser values through pullAnalyser, using the ring's shared
    // read and write indices, and returns its count.
    source.pull = [this](float* dst, int max) {
        return ombrithal::plugin::pullAnalyser(analyserRing.data(), analyserRing.size(), analyserWrite,
                                               analyserRead, dst, max);
    };
    source.sampleRate = [this] { return GetSampleRate(); };
    // Read afresh on each call: the playing variant, decay scale and pre-delay, the three nodes'
    // parameter values, the mid Q and the selected node.
    auto readNow = [this] {
        ReverbDisplayControl::Now now;
        now.variant = variantIndex();
        now.decayScale = playingDecayScale();
        now.preDelayMs = playingPreDelayMs();
        for (int node = 0; node < kEqNodeCount; ++node) {
            now.freq[node] = GetParam(kNodeFreq[static_cast<std::size_t>(node)])->Value();
            now.gain[node] = GetParam(kNodeGain[static_cast<std::size_t>(node)])->Value();
        }
        now.midQ = GetParam(kMidQ)->Value();
        now.selectedNode = selectedEqNode;
        return now;
    };
    add(new ReverbDisplayControl(IRECT(30, 112, 512, 242), displayStyle, readNow, actions, source));

    // 2 to 5: the model, its variants and the decay summary.
    addLabel(IRECT(30, 258, 170, 280), "MODEL", sectionText);
    // A parameter value outside 0 to 3 is clamped, so the dropdown always gets one of four model
    // indices.
    auto model = [this] { return std::clamp(static_cast<int>(GetParam(kModel)->Value()), 0, 3); };
    add(new ombrithal::controls::ModelDropdownControl(
        IRECT(30, 290, 228, 316), dropdownText, kDropdownBorder, model, [this](int m) {
            setFromPanel(kModel, m);
            setFromPanel(kVariant, 1);  // a model starts at its first
        }));
    auto variant = [this, model] {
        const int m = model();
        const int count = static_cast<int>(ombrithal::controls::variantRowsOf(m).size());
        const int v = static_cast<int>(GetParam(kVariant)->Value());
        // kVariant is 1-based and the buttons are 0-based. A value below 1 gives position 0, and a
        // value past the model's row count gives the last row, so 5 with three rows gives 2; with
        // no rows the position is 0.
        return std::pair<int, int>{m, v < 1 ? 0 : std::min(std::max(count, 1), v) - 1};
    };
    // A pressed position goes back as position + 1, matching the 1-based parameter.
    add(new ombrithal::controls::VariantButtonsControl(
        IRECT(30, 326, 240, 350), pillText, accent, variant,
        [this](int position) { setFromPanel(kVariant, position + 1); }));
    panelControls.decaySummary = addLabel(IRECT(30, 362, 240, 378), "", noteText);
    addDivider(226.f);

    // 7 to 18: the equaliser, its knobs and captions following the selected node.
    addLabel(IRECT(266, 258, 406, 280), "EQ", sectionText);
    panelControls.eqNodeLabel = addLabel(IRECT(298, 262, 406, 278), "mid", noteText);
    const auto eqCentres = spreadCentres<3>({52.f, 52.f, 52.f}, kRowLeft, kRowRight);
    // The knobs and captions are made on the mid node's parameters, matching the initial "mid"
    // label.
    panelControls.eqFreqKnob = addKnob(kMidFreq, eqCentres[0], 292.f, 52.f, false);
    panelControls.eqGainKnob = addKnob(kMidGain, eqCentres[1], 292.f, 52.f, true);
    panelControls.eqQKnob = addKnob(kMidQ, eqCentres[2], 292.f, 52.f, false);
    panelControls.eqFreqCaption = addCaption(kMidFreq, eqCentres[0], 351.f);
    panelControls.eqGainCaption = addCaption(kMidGain, eqCentres[1], 351.f);
    panelControls.eqQCaption = addCaption(kMidQ, eqCentres[2], 351.f);
    panelControls.eqQDash = addLabel(panelControls.eqQCaption->GetRECT(), "\u2013", captionText);
    const char* eqLabels[] = {"FREQ", "GAIN", "Q"};
    // Each label spans 100 points centred on its knob, from 358 to 374, between the knobs' bottom
    // at 350 and the captions at 376.
    for (std::size_t i = 0; i < eqCentres.size(); ++i)
        addLabel(IRECT(eqCentres[i] - kLabelHalfWidth, 358, eqCentres[i] + kLabelHalfWidth, 374), eqLabels[i],
                 labelText);

    // 19 to 30: the tail, each of decay and pre-delay once free and once as a note value in the same place.
    addLabel(IRECT(30, 403, 170, 425), "TAIL", sectionText);
    add(new PillToggleControl(IRECT(80, 403, 142, 427), kSync, "SYNC", "SYNC", pillText, 1.f, accent, false));
    // A tail y of 437 puts the knob centres at 469, so the knobs cover 443 to 495, above the
    // labels at 503 and the captions at 521.
    constexpr float kDecayX = 64.f, kPreDelayX = 140.f, kTailY = 437.f, kTailCaptionTop = 521.f;
    panelControls.decayKnob = addKnob(kDecay, kDecayX, kTailY, 52.f, false);
    // Typed seconds go through decayScaleForSeconds, so the value set on kDecay is a scale, not
    // seconds.
    panelControls.decayCaption = add(new DecayCaptionControl(
        IRECT(kDecayX - kCaptionHalfWidth, kTailCaptionTop, kDecayX + kCaptionHalfWidth,
              kTailCaptionTop + 14.f),
        kDecay, captionText, entryText, kShortestDecaySeconds, kLongestDecaySeconds,
        [this](double seconds) { setFromPanel(kDecay, decayScaleForSeconds(seconds)); }));
    panelControls.decayNoteKnob = addKnob(kDecayNote, kDecayX, kTailY, 52.f, false);
    panelControls.decayNoteCaption = add(new ICaptionControl(
        panelControls.decayCaption->GetRECT(), kDecayNote, captionText, COLOR_TRANSPARENT, false));
    panelControls.preDelayKnob = addKnob(kPreDelay, kPreDelayX, kTailY, 52.f, false);
    panelControls.preDelayCaption = addCaptionAt(kPreDelay, kPreDelayX, kTailCaptionTop);
    panelControls.preDelayNoteKnob = addKnob(kPreDelayNote, kPreDelayX, kTailY, 52.f, false);
    panelControls.preDelayNoteCaption = add(new ICaptionControl(
        panelControls.preDelayCaption->GetRECT(), kPreDelayNote, captionText, COLOR_TRANSPARENT, false));
    addLabel(IRECT(kDecayX - kLabelHalfWidth, 503, kDecayX + kLabelHalfWidth, 519), "DECAY", labelText);
    addLabel(IRECT(kPreDelayX - kLabelHalfWidth, 503, kPreDelayX + kLabelHalfWidth, 519), "PRE-DELAY",
             labelText);
    addDivider(371.f);

    // 32 to 44: the space row.
    addLabel(IRECT(266, 403, 406, 425), "SPACE", sectionText);
    // The sizes are copied out of the table for spreadCentres. The 190 points of knobs over 236
    // leave gaps of about 15.33, giving centres 302, 369.33, 427.67 and 486.
    std::array<float, kSpaceRow.size()> sizes{};
    for (std::size_t i = 0; i < kSpaceRow.size(); ++i) sizes[i] = kSpaceRow[i].size;
    const auto centres = spreadCentres(sizes, kRowLeft, kRowRight);
    for (std::size_t i = 0; i < kSpaceRow.size(); ++i) {
        const SpaceKnob& k = kSpaceRow[i];
        const float x = centres[i];
        // No panelControls handle is kept for the space row; its knobs, labels and captions are
        // held only in dimmedControls.
        addKnob(k.param, x, k.cy, k.size, k.centred);
        addLabel(IRECT(x - kLabelHalfWidth, k.labelTop, x + kLabelHalfWidth, k.labelTop + 16.f), k.label,
                 k.release ? releaseLabelText : labelText);
        addCaptionAt(k.param, x, k.captionTop);
    }

    // Applied once every control and panel handle exists, so the new controls take the panel state
    // without waiting for the next idle tick.
    showPanelState();
}
