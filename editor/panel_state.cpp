// The panel's state: which of the free and note controls show, which equaliser node the shared knobs and
// captions edit, the dimming under Bypass and the decay summary line; and the panel's way of setting a
// parameter. Main thread.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "editor/eq_nodes.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"
#include "plugin/tempo_rules.hpp"
#include "reverb/variant_table.hpp"

using namespace iplug::igraphics;
using ombrithal::editor::kMidNode;
using ombrithal::editor::kNodeFreq;
using ombrithal::editor::kNodeGain;

namespace {

// A stored value at or above one half counts as on, so a toggle stored as 0 or 1 reads as off or
// on.
constexpr double kOnThreshold = 0.5;  // Bypass and Sync
constexpr std::array<const char*, 3> kNodeNames{"low shelf", "mid", "high shelf"};
// Indexed by Bypass: 1 gives full strength when Bypass is off, and 0.32 applies while it is on,
// passed to SetBlend below.
constexpr std::array<float, 2> kDimWeight{1.f, 0.32f};  // by Bypass
// This is multiplied by the Bypass weight. A shelf's Q knob therefore draws at 0.35 normally and
// at about 0.11 (0.35 × 0.32) under Bypass.
constexpr float kOtherNodeQWeight = 0.35f;              // the Q knob while a shelf is selected

// "<seconds, 2 decimals> s · first sound <ms> ms" in the "C" locale whatever the host set, without
// allocating.
void formatSummary(std::array<char, 64>& text, double seconds, int firstMs) {
    // The last byte is kept for the terminator, so no write reaches it. A to_chars that runs out
    // of room returns this end, and every later part is then cut to nothing instead of
    // overflowing.
    char* const end = text.data() + text.size() - 1;
    char* at = std::to_chars(text.data(), end, seconds, std::chars_format::fixed, 2).ptr;
    // Copies as much of a part as fits before the reserved byte. A part that is too long is cut
    // off, not written past the end.
    auto append = [&](const char* part) {
        const std::size_t room = static_cast<std::size_t>(end - at);
        const std::size_t n = std::min(std::strlen(part), room);
        std::memcpy(at, part, n);
        at += n;
    };
    append(" s \u00b7 first sound ");
    at = std::to_chars(at, end, firstMs).ptr;
    append(" ms");
    *at = '\0';
}

}  // namespace

// Asks the host for the time signature and passes it, with the tempo, to decayScale. The summary
// line below uses this scale.
double Ombrithal::playingDecayScale() const {
    int numerator = 0, denominator = 0;
    GetTimeSig(numerator, denominator);
    return decayScale(GetTempo(), numerator, denominator);
}

double Ombrithal::playingPreDelayMs() const { return preDelayMsAt(GetTempo()); }

// Sets a parameter from a plain value as one user gesture. The begin and end calls bracket the
// host notification, and an unknown index does nothing.
void Ombrithal::setFromPanel(int paramIdx, double plainValue) {
    iplug::IParam* param = GetParam(paramIdx);
    if (!param) return;
    BeginInformHostOfParamChange(paramIdx);
    // ToNormalized maps the plain value into the parameter's 0..1 range before it is sent.
    SendParameterValueFromUI(paramIdx, param->ToNormalized(plainValue));
    EndInformHostOfParamChange(paramIdx);
    // Reads back GetNormalized instead of reusing the converted value, so the editor's controls
    // show what the parameter actually holds after the send.
    SendParameterValueFromDelegate(paramIdx, param->GetNormalized(), true);
}

// Pushes each parameter's current normalized value to the editor, in index order.
void Ombrithal::sendValuesToEditor() {
    for (int i = 0; i < NParams(); ++i) SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

// Drops the control pointers and the dimming list. It sets the key to -1, which no computed key
// equals (keys run 0..11), so the next showPanelState does its full pass.
void Ombrithal::forgetPanelControls() {
    panelControls = {};
    dimmedControls.clear();
    panelStateKey = -1;
}

void Ombrithal::showPanelState() {
    IGraphics* ui = GetUI();
    PanelControls& c = panelControls;
    // Without an editor, or without its decay and frequency knobs, nothing is updated. Every other
    // control is checked for null where it is used.
    if (!ui || !c.decayKnob || !c.eqFreqKnob) return;

    if (c.decaySummary) {
        const auto& row = ombrithal::dsp::kReverbVariants[static_cast<std::size_t>(variantIndex())];
        // The variant's decay at its nominal band, scaled by the current tempo and time signature.
        const double seconds = row.params.decay[ombrithal::dsp::kNominalBand] * playingDecayScale();
        // First sound is the variant's pre-delay plus its shortest delay plus the tempo's
        // pre-delay, rounded. For example, 12.4 + 7.3 + 0 gives 20 ms.
        const auto first = static_cast<int>(
            std::lround(row.params.preDelayMs + row.params.shortestDelayMs + playingPreDelayMs()));
        std::array<char, 64> text;
        formatSummary(text, seconds, first);
        // The string is set only when it differs, so an unchanged summary is not replaced on every
        // call.
        if (std::strcmp(text.data(), c.decaySummary->GetStr()) != 0) c.decaySummary->SetStr(text.data());
    }

    const bool sync = GetParam(kSync)->Value() >= kOnThreshold;
    const bool bypass = GetParam(kBypass)->Value() >= kOnThreshold;
    // A stray selection is clamped to the three nodes, so indexing kNodeNames stays within its
    // three entries.
    const int node = std::clamp(selectedEqNode, 0, 2);
    // Packs the three inputs into one number. For example, Sync on, Bypass off and node 1 give 1 +
    // 0 + 4 = 5. Everything below runs only when this number changes.
    const int key = int(sync) + 2 * int(bypass) + 4 * node;
    if (key == panelStateKey) return;
    panelStateKey = key;

    // With Sync on, the note-valued decay and pre-delay controls show and the free ones hide. With
    // Sync off it is the reverse.
    for (IControl* free : {c.decayKnob, c.decayCaption, c.preDelayKnob, c.preDelayCaption})
        if (free) free->Hide(sync);
    for (IControl* note : {c.decayNoteKnob, c.decayNoteCaption, c.preDelayNoteKnob, c.preDelayNoteCaption})
        if (note) note->Hide(!sync);

    const int f = kNodeFreq[static_cast<std::size_t>(node)];
    const int g = kNodeGain[static_cast<std::size_t>(node)];
    // The shared frequency and gain knobs and their captions are rebound to the selected node's
    // parameters and take those parameters' current values. One set of controls thus edits
    // whichever node is chosen.
    const std::pair<IControl*, int> bindings[] = {
        {c.eqFreqKnob, f}, {c.eqGainKnob, g}, {c.eqFreqCaption, f}, {c.eqGainCaption, g}};
    for (auto [control, param] : bindings) {
        if (!control) continue;
        control->SetParamIdx(param);
        control->SetValueFromDelegate(GetParam(param)->GetNormalized());
    }

    const bool mid = node == kMidNode;
    // Only the mid node has a Q. On a shelf the Q knob stays visible but ignores the mouse, its
    // caption hides and a dash shows in its place.
    if (c.eqQKnob) c.eqQKnob->SetIgnoreMouse(!mid);
    if (c.eqQCaption) c.eqQCaption->Hide(!mid);
    if (c.eqQDash) c.eqQDash->Hide(mid);
    if (c.eqNodeLabel) c.eqNodeLabel->SetStr(kNodeNames[static_cast<std::size_t>(node)]);

    // Every dimmed control takes the Bypass weight. The Q knob takes the product with
    // kOtherNodeQWeight while a shelf is selected.
    const float w = kDimWeight[bypass ? 1 : 0];
    for (IControl* control : dimmedControls) {
        const float weight = control == c.eqQKnob && !mid ? kOtherNodeQWeight * w : w;
        control->SetBlend(IBlend(EBlend::Default, weight));
    }
    // Marks every control dirty so the shown, hidden, rebound and reblended controls all redraw.
    ui->SetAllControlsDirty();
}
