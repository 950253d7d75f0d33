/*
 * Draws the reverb's decay curves, a wet-equaliser curve with three draggable nodes and a live
 * spectrum, and turns mouse gestures on the nodes into Actions calls. Parameter values are not
 * held: readNow returns a Now snapshot, Draw stores it in `drawn`, and IsDirty asks for a redraw
 * when a fresh snapshot differs, when the spectrum moved, or when a spectrum still on screen has
 * fallen silent. updateSpectrum, called from IsDirty, pulls samples from `source` into a scratch
 * buffer and feeds the analyser at most 120 times a second. Backdrop and tail, equaliser, and
 * spectrum history are cached in three layers that refreshLayers invalidates when the snapshot,
 * bounds, blend weight or history changes.
 */
#include "editor/controls/reverb_display_control.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/iplug/igraphics/igraphics.hpp"
#include "reverb/variant_table.hpp"
#include "reverb/wet_eq_designs.hpp"

using namespace iplug::igraphics;
using ombrithal::dsp::SpectrumAnalyser;

namespace {

// The plot inside the control's rectangle, in points.
constexpr float kPlotLeft = 34.f;
constexpr float kPlotTop = 20.f;
constexpr float kPlotRight = 12.f;
constexpr float kPlotBottom = 18.f;
constexpr double kLowestHz = 20.0;
constexpr double kLnFrequencySpan = 6.907755278982137;  // ln 1000: 20 Hz to 20 kHz
constexpr double kGainSpanDb = 15.0;                    // the plot spans +-15 dB
constexpr double kMaxNodeGainDb = 12.0;                 // what a drag sends stays within +-12 dB
constexpr float kNodeRadius = 9.f;
constexpr float kNodeHitRadius = 12.f;
// A press must move 3 points before it becomes a drag, so a click on a node only selects it.
constexpr float kDragThreshold = 3.f;
// Each wheel notch multiplies the middle node's Q by 1.1 or divides it by 1.1.
constexpr double kWheelStepUp = 1.1;
constexpr double kWheelStepDown = 0.9090909090909091;  // 1 / 1.1
// Q stays within 0.3 to 6.
constexpr double kMinQ = 0.3;
constexpr double kMaxQ = 6.0;

// Analyser feed.
constexpr int kScratchSamples = 16384;
constexpr double kUpdateInterval = 0.008333333333333333;  // at most 120 updates a second
constexpr double kRestartAfter = 0.5;                     // seconds without an update: stale picture
// IsDirty keeps asking for redraws while the analyser reports sound above −84 dB, but the spectrum
// is drawn only above −81 dB.
constexpr float kDirtyWhileAboveDb = -84.f;
constexpr float kSpectrumShownAboveDb = -81.f;

// Spectrum axis: -18 dB at the top, -84 dB at the bottom.
constexpr float kSpectrumTopDb = -18.f;
// yOfSpectrum maps −18 dB to the plot's top and −84 dB to its bottom, clamping values outside.
constexpr float kSpectrumSpanDb = 66.f;

// Decay curves: 0 to -60 dB over the height, logarithmic time with a knee at 50 ms.
constexpr double kTailKnee = 0.05;
// The tail's height runs from 0 dB at the top to −60 dB at the bottom; a curve stops once it falls
// under −62 dB, and the loudest one starts 3 dB under the top.
constexpr double kTailSpanDb = 60.0;
constexpr double kTailEndDb = -62.0;
constexpr double kTailHeadroomDb = 3.0;
// Tail points are sampled every 2 points across.
constexpr float kTailStep = 2.f;
// Tail lines use each channel of the accent scaled to 55 %.
constexpr float kDimmed = 0.55f;

// The equaliser curve is designed at this rate whatever the plug-in runs at.
constexpr double kEqDesignRate = 48000.0;

constexpr IColor kBackground(255, 15, 15, 15);
constexpr IColor kOutline(18, 250, 250, 250);
constexpr IColor kZeroLine(31, 250, 250, 250);
constexpr IColor kGridLine(10, 250, 250, 250);
constexpr IColor kNodeFill(255, 19, 19, 19);
constexpr IColor kSelectedNodeText(255, 10, 10, 10);
constexpr IColor kSpectrumArea(11, 250, 250, 250);
constexpr IColor kSpectrumLine(148, 250, 250, 250);
constexpr int kEqFillAlpha = 36;
constexpr int kTailStartAlpha = 178;

const IStrokeOptions kStroke{10.f, ELineCap::Butt, ELineJoin::Round, false};
const IFillOptions kFill{EFillRule::Winding, false};

struct Plot {
    float x0;
    float w;
    float y0;
    float h;
};

// Example: a 300 by 200 rectangle gives a plot 254 wide and 162 high, starting 34 right of and 20
// below its corner.
Plot plotOf(const IRECT& r) {
    return {r.L + kPlotLeft, (r.R - r.L) - kPlotLeft - kPlotRight, r.T + kPlotTop,
            (r.B - r.T) - kPlotTop - kPlotBottom};
}

// Logarithmic: 20 Hz is the left edge, 20 kHz the right, and about 632 Hz the middle.
float xOfFrequency(const Plot& p, double hz) {
    return p.x0 + p.w * static_cast<float>(std::log(hz / kLowestHz) / kLnFrequencySpan);
}

// +15 dB is the top, −15 dB the bottom and 0 dB the middle; values outside the span fall outside
// the plot.
float yOfGain(const Plot& p, double dB) {
    return p.y0 + p.h * static_cast<float>(1.0 - (dB + kGainSpanDb) / (2.0 * kGainSpanDb));
}

float yOfSpectrum(const Plot& p, float dB) {
    return p.y0 + p.h * std::clamp((kSpectrumTopDb - dB) / kSpectrumSpanDb, 0.f, 1.f);
}

// The frequency at a fraction of the plot's width, 20 Hz to 20 kHz.
double frequencyAt(float fraction) {
    // Inverse of xOfFrequency: 0.5 gives 20 · √1000 ≈ 632 Hz; fractions below 0 give 20 Hz and
    // above 1 give 20 kHz.
    return fraction < 0.f ? kLowestHz
                          : kLowestHz * std::pow(1000.0, static_cast<double>(std::min(1.f, fraction)));
}

IColor withAlpha(int alpha, const IColor& c) { return IColor(alpha, c.R, c.G, c.B); }

// "+12", "0", "−6" (a minus sign, not a hyphen), whatever the process's locale.
std::string levelLabel(int v) {
    char digits[8];
    // to_chars writes no terminator, so `end` bounds the digits; the sign is prefixed separately,
    // so zero gets none.
    const auto end = std::to_chars(digits, digits + sizeof digits, std::abs(v)).ptr;
    std::string label = v > 0 ? "+" : v < 0 ? "\u2212" : "";
    return label.append(digits, end);
}

// Plain comparison: a value that is not a number always differs.
bool sameSnapshot(const ReverbDisplayControl::Now& a, const ReverbDisplayControl::Now& b) {
    bool same = a.variant == b.variant && a.decayScale == b.decayScale && a.preDelayMs == b.preDelayMs &&
                a.midQ == b.midQ && a.selectedNode == b.selectedNode;
    for (int k = 0; k < 3; ++k) same = same && a.freq[k] == b.freq[k] && a.gain[k] == b.gain[k];
    return same;
}

float distance(float x1, float y1, float x2, float y2) {
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

ReverbDisplayControl::ReverbDisplayControl(const IRECT& bounds, Style style, std::function<Now()> readNow,
                                           Actions actions, Source source)
    : IControl(bounds),
      style(std::move(style)),
      readNow(std::move(readNow)),
      actions(std::move(actions)),
      source(std::move(source)),
      scratch(kScratchSamples, 0.f) {
    // The accent is made opaque, so strokes and the selected node's fill taken straight from it
    // are solid; other uses set their own alpha.
    this->style.accent.A = 255;
}

ReverbDisplayControl::~ReverbDisplayControl() {
    // Destroyed mid-drag (the editor closed or was rebuilt): the host's gesture must not stay open.
    endDrag();
}

void ReverbDisplayControl::endDrag() {
    // endEdit goes out only for a drag that passed the threshold, matching the beginEdit sent
    // then; a press that never moved just forgets its node.
    if (dragNode >= 0 && dragging && actions.endEdit) actions.endEdit(dragNode);
    dragNode = -1;
}

int ReverbDisplayControl::nodeAt(float x, float y) const {
    const Now now = readNow();
    const Plot p = plotOf(mRECT);
    // Only nodes within 12 points count; among them the nearest wins.
    float best = kNodeHitRadius;
    int result = -1;
    for (int k = 0; k < 3; ++k) {
        const float d = distance(x, y, xOfFrequency(p, now.freq[k]), yOfGain(p, now.gain[k]));
        if (d <= best) {  // the later of two equally near nodes wins
            best = d;
            result = k;
        }
    }
    return result;
}

void ReverbDisplayControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    // A press while a drag is still open (a right press during a left drag) closes its gesture first.
    endDrag();
    // A right press only closes the earlier drag.
    if (mod.R) return;
    const int k = nodeAt(x, y);
    if (k < 0) return;
    dragNode = k;
    dragging = false;
    pressX = x;
    pressY = y;
    // A press on a node selects it before any movement.
    if (actions.select) actions.select(k);
    SetDirty(false);
}

void ReverbDisplayControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    if (dragNode < 0) return;
    if (!dragging) {
        // Within 3 points of the press nothing is sent; the first move beyond opens the host
        // gesture, once.
        if (distance(pressX, pressY, x, y) < kDragThreshold) return;
        dragging = true;
        if (actions.beginEdit) actions.beginEdit(dragNode);
    }
    if (actions.setNode) {
        // Pointer position as fractions of the plot: 0 at its left and top edges, 1 at its right
        // and bottom.
        const float fx = (x - mRECT.L - kPlotLeft) / plotOf(mRECT).w;
        const float fy = (y - mRECT.T - kPlotTop) / plotOf(mRECT).h;
        // Above the plot gives +15 dB, fy 0.5 gives 0 dB, and fy beyond 1 is held at −15 dB.
        const double dB = fy < 0.f ? kGainSpanDb : kGainSpanDb - 2.0 * kGainSpanDb * std::min(1.f, fy);
        // Each node's frequency is held to its own range from kRange.
        const auto [lowest, highest] = kRange[dragNode];
        const double hz = std::clamp(frequencyAt(fx), lowest, highest);
        // Tenths of a dB, halves away from zero.
        const double gain =
            dB < -kMaxNodeGainDb ? -kMaxNodeGainDb : std::lround(10.0 * std::min(kMaxNodeGainDb, dB)) / 10.0;
        // Example: fy 0.38 gives 15 − 30 · 0.38 = 3.6 dB, sent as 3.6; fy 0.95 gives −13.5 dB,
        // sent as −12.
        actions.setNode(dragNode, hz, gain);
    }
    SetDirty(false);
}

void ReverbDisplayControl::OnMouseUp(float, float, const IMouseMod&) { endDrag(); }

void ReverbDisplayControl::OnMouseDblClick(float x, float y, const IMouseMod&) {
    // It arrives in place of a press, so a drag still open is closed as a press would.
    endDrag();
    const int k = nodeAt(x, y);
    // A double-click on a node sets its gain to 0 dB at its current frequency, as one complete
    // gesture.
    if (k < 0 || !actions.setNode) return;
    const Now now = readNow();
    if (actions.beginEdit) actions.beginEdit(k);
    actions.setNode(k, now.freq[k], 0.0);
    if (actions.endEdit) actions.endEdit(k);
    SetDirty(false);
}

void ReverbDisplayControl::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
    // Only the middle node, index 1, takes the wheel; elsewhere, or with zero delta, the wheel is
    // ignored.
    if (nodeAt(x, y) != 1 || d == 0.f || !actions.setMidQ) return;
    const Now now = readNow();
    double q = now.midQ * (d > 0.f ? kWheelStepUp : kWheelStepDown);
    // Example: Q 5.8 up a notch gives 6.38, held at 6.
    q = q < kMinQ ? kMinQ : std::min(kMaxQ, q);
    actions.setMidQ(q);
    SetDirty(false);
}

bool ReverbDisplayControl::spectrumShowable() const {
    // No spectrum shows until updateSpectrum has recorded a positive rate.
    return analysedRate > 0.0 && analyser.sounding(kSpectrumShownAboveDb);
}

bool ReverbDisplayControl::IsDirty() {
    // updateSpectrum runs here, so the analyser is fed on every poll that passes its rate limit.
    if (updateSpectrum()) return true;
    // The spectrum fell below what is drawn while the picture on screen still shows it.
    if (spectrumDrawn && !spectrumShowable()) return true;
    // drawn is the snapshot Draw last used; any difference from it asks for a redraw.
    return !sameSnapshot(readNow(), drawn) || IControl::IsDirty();
}

bool ReverbDisplayControl::updateSpectrum() {
    if (!source.pull || !source.sampleRate) return false;
    // A `clock`, when set, replaces the steady clock as the time source.
    const TimePoint t = clock ? clock() : std::chrono::steady_clock::now();
    // The tick count is divided by 1e9 to give seconds.
    const double elapsed = static_cast<double>((t - lastUpdate).count()) / 1e9;
    // Polls closer than 1/120 s apart report no change and leave lastUpdate alone, so the interval
    // keeps counting from the last real update.
    if (elapsed < kUpdateInterval) return false;
    lastUpdate = t;

    const double sr = source.sampleRate();
    if (sr != analysedRate || !analyser.prepared()) {  // a rate that is not a number always differs
        analysedRate = sr;
        analyser.prepare(sr);
    }
    // After more than half a second without an update, the analyser's picture starts afresh.
    if (elapsed > kRestartAfter) analyser.restartPicture();

    int pulled = 0;
    for (;;) {
        // Never more than the buffer holds, whatever the hook claims.
        const int n = std::clamp(source.pull(scratch.data(), kScratchSamples), 0, kScratchSamples);
        // The loop drains the source until it returns nothing.
        if (n < 1) break;
        analyser.write(scratch.data(), n);
        pulled += n;
    }

    // The step is capped at the analyser's longest, so a long pause advances it by only that much.
    const double dt = std::min(elapsed, SpectrumAnalyser::kLongestStepSeconds);
    if (pulled == 0) {
        // A stopped signal decays in real time.
        const double silence =
            std::min(std::trunc(dt * analyser.sampleRate), double(SpectrumAnalyser::kSize));
        // The silent sample count is dt times the analyser's rate, truncated and capped at its
        // size: 0.01 s at 48 kHz gives 480.
        if (silence >= 1.0) analyser.write(nullptr, static_cast<int>(silence));
    }
    analyser.advance(dt);
    // True while anything is above −84 dB, which keeps IsDirty true as long as the spectrum moves.
    return analyser.sounding(kDirtyWhileAboveDb);
}

template <class Drawing>
void ReverbDisplayControl::drawLayered(IGraphics& g, ILayerPtr& layer, const IRECT& bounds,
                                       const Drawing& draw) const {
    // The drawing runs only when the layer is missing or invalidated; otherwise the cached layer
    // is drawn as it is.
    if (!g.CheckLayer(layer)) {
        // Drawn with the control's blend call by call, as on screen, so the layer goes on screen unblended.
        g.StartLayer(bounds);
        draw();
        layer = g.EndLayer();
    }
    g.DrawLayer(layer);
}

void ReverbDisplayControl::Draw(IGraphics& g) {
    // Taken once per paint and used both for the layers and for IsDirty's comparison.
    drawn = readNow();
    // Must come before the drawLayered calls, which redraw only the layers it invalidated.
    refreshLayers();
    const IRECT layerBounds = mRECT.GetPadded(IGraphics::kDirtyMargin);
    drawLayered(g, backLayer, layerBounds, [&] {
        drawBackdrop(g);
        drawTail(g, drawn);
    });
    // Drawn between the tail layer and the equaliser layer, so the curve and nodes stay on top.
    drawSpectrum(g);
    drawLayered(g, eqLayer, layerBounds, [&] { drawEq(g, drawn); });
    // Remembers whether a spectrum is on screen now, for IsDirty's check.
    spectrumDrawn = spectrumShowable();
}

void ReverbDisplayControl::refreshLayers() {
    const float weight = BlendWeight(&mBlend);
    // The blend weight is part of the look because the layers are drawn with the control's blend
    // baked in.
    const bool sameLook = layered.bounds == mRECT && layered.blendWeight == weight;
    if (!sameLook || !sameSnapshot(layered.now, drawn)) {
        IGraphics::InvalidateLayer(backLayer);
        IGraphics::InvalidateLayer(eqLayer);
    }
    // The history layer depends on bounds, blend and the analyser's history only, not on the
    // snapshot.
    if (!sameLook || layered.historyChanges != analyser.historyChanges)
        IGraphics::InvalidateLayer(historyLayer);
    layered = {drawn, mRECT, weight, analyser.historyChanges};
}

void ReverbDisplayControl::drawBackdrop(IGraphics& g) const {
    const IRECT& r = mRECT;
    const Plot p = plotOf(r);
    g.FillRoundRect(kBackground, r, 3.f, &mBlend);
    g.DrawRoundRect(kOutline, r.GetPadded(-0.5f), 3.f, &mBlend, 1.f);

    const IText title = style.titleText.WithAlign(EAlign::Near);
    g.DrawText(title.WithFGColor(style.dimColour), "TAIL", IRECT(r.L + 34, r.T + 3, r.L + 74, r.T + 16),
               &mBlend);
    g.DrawText(title.WithFGColor(style.textColour), "EQ", IRECT(r.L + 78, r.T + 3, r.L + 114, r.T + 16),
               &mBlend);

    const IText levelText = style.axisText.WithAlign(EAlign::Far);
    // Grid lines every 6 dB between ±12, the 0 dB line brighter.
    for (int v : {12, 6, 0, -6, -12}) {
        const float y = yOfGain(p, v);
        g.DrawLine(v == 0 ? kZeroLine : kGridLine, p.x0, y, r.R - kPlotRight, y, &mBlend, 1.f);
        g.DrawText(levelText, levelLabel(v).c_str(), IRECT(r.L, y - 6, r.L + 28, y + 6), &mBlend);
    }

    // 100 Hz, 1 kHz and 10 kHz: ln 5, ln 50 and ln 500 over ln 1000.
    struct FrequencyLine {
        float fraction;
        const char* label;
    };
    static constexpr FrequencyLine kFrequencyLines[] = {
        {0.23299f, "100"}, {0.56632334f, "1k"}, {0.89965665f, "10k"}};
    const IText frequencyText = style.axisText.WithAlign(EAlign::Center);
    for (const FrequencyLine& line : kFrequencyLines) {
        const float x = p.x0 + p.w * line.fraction;
        g.DrawLine(kGridLine, x, r.T + kPlotTop, x, r.B - kPlotBottom, &mBlend, 1.f);
        g.DrawText(frequencyText, line.label, IRECT(x - 20, r.B - 15, x + 20, r.B - 2), &mBlend);
    }
}

double ReverbDisplayControl::eqDb(const Now& now, double f) {
    using namespace ombrithal::dsp;
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (now.gain[k] == 0.0) continue;  // a flat section
        // Low shelf, peak with midQ, high shelf, each designed at 48 kHz; the responses in dB are
        // summed.
        const corvandell::dsp::BiquadCoefficients c =
            k == 0   ? wetEqLowShelf(now.freq[k], now.gain[k], kEqDesignRate)
            : k == 1 ? wetEqPeak(now.freq[k], now.gain[k], now.midQ, kEqDesignRate)
                     : wetEqHighShelf(now.freq[k], now.gain[k], kEqDesignRate);
        sum += biquadResponseDb(c, f, kEqDesignRate);
    }
    return sum;
}

void ReverbDisplayControl::strokeDashed(IGraphics& g, const std::vector<std::pair<float, float>>& points,
                                        const IColor& colour, float thickness, float dash, float gap) const {
    // Fewer than two points draw nothing.
    if (points.size() < 2) return;
    // Without a positive dash and gap there is no pattern to walk (and a negative one would never end).
    if (!(dash > 0.f) || !(gap > 0.f)) {
        g.PathClear();
        g.PathMoveTo(points[0].first, points[0].second);
        for (std::size_t i = 1; i < points.size(); ++i) g.PathLineTo(points[i].first, points[i].second);
        g.PathStroke(colour, thickness, kStroke, &mBlend);
        return;
    }
    // The pattern runs on across the corners.
    bool on = true;
    float phase = 0.f;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [ex, ey] = points[i];
        float cx = points[i - 1].first;
        float cy = points[i - 1].second;
        float remaining = distance(cx, cy, ex, ey);
        // Zero-length and non-finite segments are skipped, which keeps the division below away
        // from zero.
        if (!(remaining > 0.f) || !std::isfinite(remaining)) continue;
        while (remaining > 0.f) {
            const float period = on ? dash : gap;
            // Each step ends at the end of the current dash or gap or at the segment's end,
            // whichever comes first; phase carries the remainder into the next segment. Example:
            // dash 6, gap 3 and a 10-point segment draw 6, skip 3, draw 1 and carry phase 1.
            const float step = std::min(remaining, period - phase);
            const float d = distance(cx, cy, ex, ey);
            // d is the distance still left to the segment's end, so step / d moves that share of
            // the way.
            const float nx = cx + (ex - cx) * step / d;
            const float ny = cy + (ey - cy) * step / d;
            if (on) g.DrawLine(colour, cx, cy, nx, ny, &mBlend, thickness);
            phase += step;
            if (phase >= period) {
                phase = 0.f;
                on = !on;
            }
            remaining -= step;
            cx = nx;
            cy = ny;
        }
    }
}

void ReverbDisplayControl::drawTail(IGraphics& g, const Now& now) const {
    struct TailBand {
        int band;  // octave band of the variant: 2 is 250 Hz, 4 is 1 kHz, 7 is 8 kHz
        float dash;
        float gap;
        float alpha;
    };
    // The 1 kHz band is solid (no dash); 250 Hz has long dashes, 8 kHz short ones.
    static constexpr TailBand kBands[] = {{2, 6.f, 3.f, 0.5f}, {4, 0.f, 0.f, 0.75f}, {7, 2.f, 3.f, 0.6f}};
    static constexpr double kBandCentres[] = {250.0, 1000.0, 8000.0};

    const IRECT& r = mRECT;
    const Plot p = plotOf(r);
    // A variant index outside the table is clamped to its ends.
    const int variant = std::clamp(now.variant, 0, ombrithal::dsp::kVariantCount - 1);
    const ombrithal::dsp::ReverbVariant& row = ombrithal::dsp::kReverbVariants[variant].params;
    const double scale = now.decayScale;

    // The loudest curve starts 3 dB below the top.
    double start[3];
    double top = -1e9;
    for (int i = 0; i < 3; ++i) {
        const int b = kBands[i].band;
        // Each curve starts at the band's level divided by its scaled decay time, 10 · log10(level
        // / decay) in dB, plus the equaliser's gain at the band's centre; a longer decay starts
        // lower.
        start[i] = 10.0 * std::log10(std::pow(10.0, row.levelDb[b] / 10.0) / (row.decay[b] * scale)) +
                   eqDb(now, kBandCentres[i]);
        if (start[i] > top) top = start[i];  // passes over values that are not numbers
    }
    // top is the loudest start plus 3 dB, so every finite offset below is at most −3 dB.
    top += kTailHeadroomDb;

    // The time axis belongs to the variant: neither the decay scale nor the user's pre-delay moves it.
    const double longest = std::max({0.0, row.decay[2], row.decay[4], row.decay[7]});
    // Example: decays of 2 s in every band and variant delays of 50 ms in total give tMax = 8 · 2
    // + 0.3 = 16.3 s.
    const double tMax =
        (16.0 / row.decay[4]) * longest + (row.preDelayMs + row.shortestDelayMs + 250.0) / 1000.0;
    // A width fraction f maps to time (e^(λf) − 1) · 0.05, so f 0 is 0 s and f 1 is tMax, and the
    // first 50 ms get a visible share of the width.
    const double lambda = std::log(tMax / kTailKnee + 1.0);
    // Curves start after the user's pre-delay plus the variant's own delays.
    const double t0 = (now.preDelayMs + row.preDelayMs + row.shortestDelayMs) / 1000.0;

    const IColor dimmed(255, static_cast<int>(static_cast<float>(style.accent.R) * kDimmed),
                        static_cast<int>(static_cast<float>(style.accent.G) * kDimmed),
                        static_cast<int>(static_cast<float>(style.accent.B) * kDimmed));
    g.DrawLine(withAlpha(kTailStartAlpha, dimmed), p.x0, p.y0, p.x0, p.y0 + p.h, &mBlend, 1.5f);

    for (int i = 0; i < 3; ++i) {
        const TailBand& band = kBands[i];
        const double decay = row.decay[band.band] * scale;
        const double offset = start[i] - top;
        std::vector<std::pair<float, float>> points;
        // Sampling starts at the x of t0, rounded up to a whole point.
        float x = std::ceil(p.x0 + p.w * static_cast<float>(std::log(t0 / kTailKnee + 1.0) / lambda));
        for (; x <= r.R - kPlotRight; x += kTailStep) {
            const float fraction = (x - r.L - kPlotLeft) / p.w;
            const double t = (std::exp(lambda * fraction) - 1.0) * kTailKnee;
            const double dt = t - t0;
            // With an onset time the curve rises exponentially from onsetLevel toward 1; without
            // one it starts at full level.
            const double onset = row.onsetMs > 0.0
                                     ? 1.0 - (1.0 - row.onsetLevel) * std::exp(-dt / (row.onsetMs / 1000.0))
                                     : 1.0;
            // The level falls 60 dB per decay time: at dt = decay it is 60 dB under its start
            // offset; the onset term is floored at −120 dB.
            const double level = 20.0 * std::log10(std::max(onset, 1e-6)) + offset - kTailSpanDb * dt / decay;
            // A curve ends at −62 dB, just under the plot's bottom.
            if (level < kTailEndDb) break;
            points.emplace_back(x,
                                p.y0 + p.h * static_cast<float>(std::clamp(level / -kTailSpanDb, 0.0, 1.0)));
        }
        // Alphas are 1.25 times band.alpha, capped at 1: 0.5, 0.75 and 0.6 give 159, 239 and 191.
        const int alpha = static_cast<int>(255.f * std::min(1.f, 1.25f * band.alpha));
        strokeDashed(g, points, withAlpha(alpha, dimmed), 1.5f, band.dash, band.gap);
    }
}

void ReverbDisplayControl::drawEq(IGraphics& g, const Now& now) const {
    const IRECT& r = mRECT;
    const Plot p = plotOf(r);
    std::vector<std::pair<float, float>> points;
    // The curve is sampled every 2 points across the plot.
    for (float x = p.x0; x <= r.R - kPlotRight; x += 2.f) {
        const double gdb = eqDb(now, frequencyAt((x - r.L - kPlotLeft) / p.w));
        // Held inside the plot's +-15 dB.
        const double fraction =
            gdb < -kGainSpanDb ? 1.0 : 1.0 - (std::min(kGainSpanDb, gdb) + kGainSpanDb) / (2.0 * kGainSpanDb);
        points.emplace_back(x, p.y0 + p.h * static_cast<float>(fraction));
    }
    if (!points.empty()) {
        const float zeroDb = p.y0 + p.h * 0.5f;
        g.PathClear();
        // The fill runs between the curve and the 0 dB line, closed at both ends.
        g.PathMoveTo(points.front().first, zeroDb);
        for (const auto& [x, y] : points) g.PathLineTo(x, y);
        g.PathLineTo(points.back().first, zeroDb);
        g.PathClose();
        g.PathFill(withAlpha(kEqFillAlpha, style.accent), kFill, &mBlend);
        // Zero dash and gap stroke the curve solid.
        strokeDashed(g, points, style.accent, 2.f, 0.f, 0.f);
    }

    static constexpr const char* kNodeLetters[] = {"L", "M", "H"};
    const IText letter = style.nodeText.WithAlign(EAlign::Center);
    for (int k = 0; k < 3; ++k) {
        const float x = xOfFrequency(p, now.freq[k]);
        const float y = yOfGain(p, now.gain[k]);
        const bool selected = now.selectedNode == k;
        // The selected node is filled with the accent and lettered dark.
        g.FillCircle(selected ? style.accent : kNodeFill, x, y, kNodeRadius, &mBlend);
        g.DrawCircle(style.accent, x, y, kNodeRadius, &mBlend, 2.f);
        g.DrawText(letter.WithFGColor(selected ? kSelectedNodeText : style.textColour), kNodeLetters[k],
                   IRECT(x - 9, y - 8, x + 9, y + 8), &mBlend);
    }
}

void ReverbDisplayControl::bandsPath(IGraphics& g, const SpectrumAnalyser::Levels& values) const {
    const Plot p = plotOf(mRECT);
    g.PathClear();
    // One polyline through the band centres, clamped to the spectrum axis.
    g.PathMoveTo(xOfFrequency(p, analyser.centres[0]), yOfSpectrum(p, values[0]));
    for (int i = 1; i < SpectrumAnalyser::kBands; ++i)
        g.PathLineTo(xOfFrequency(p, analyser.centres[i]), yOfSpectrum(p, values[i]));
}

void ReverbDisplayControl::drawSpectrum(IGraphics& g) const {
    if (!spectrumShowable()) return;
    const Plot p = plotOf(mRECT);
    const float bottom = mRECT.B - kPlotBottom;
    constexpr int last = SpectrumAnalyser::kBands - 1;

    g.PathClear();
    // The area fill closes down to the plot's bottom at the first and last band.
    g.PathMoveTo(xOfFrequency(p, analyser.centres[0]), bottom);
    for (int i = 0; i <= last; ++i)
        g.PathLineTo(xOfFrequency(p, analyser.centres[i]), yOfSpectrum(p, analyser.levels[i]));
    g.PathLineTo(xOfFrequency(p, analyser.centres[last]), bottom);
    g.PathClose();
    g.PathFill(kSpectrumArea, kFill, &mBlend);

    // Oldest first, fading with age. The history changes only when the analyser takes a frame.
    if (analyser.historyCount > 0) {
        drawLayered(g, historyLayer, mRECT.GetPadded(IGraphics::kDirtyMargin), [&] {
            for (int k = analyser.historyCount - 1; k >= 0; --k) {
                // Opacity falls with age: k 0 gets 0.3, k 7 about 0.1, k 14 none.
                const float a = 0.3f * std::pow(1.f - static_cast<float>(k) / 14.f, 1.6f);
                const SpectrumAnalyser::Levels& frame =
                    analyser.history[std::min(k, SpectrumAnalyser::kHistoryFrames - 1)];
                bandsPath(g, frame);
                // Each frame is stroked twice: a wide faint glow, then a narrow brighter line.
                g.PathStroke(IColor(static_cast<int>(255.f * a * 0.35f), 250, 250, 250), 4.f, kStroke,
                             &mBlend);
                bandsPath(g, frame);
                g.PathStroke(IColor(static_cast<int>(255.f * a * 0.75f), 250, 250, 250), 1.8f, kStroke,
                             &mBlend);
            }
        });
    }
    // The current levels go on top as a thin line.
    bandsPath(g, analyser.levels);
    g.PathStroke(kSpectrumLine, 1.f, kStroke, &mBlend);
}
