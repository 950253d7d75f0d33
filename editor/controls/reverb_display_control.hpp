#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "editor/controls/spectrum_analyser.hpp"
#include "platform/iplug/igraphics/icontrol.hpp"
#include "platform/iplug/igraphics/igraphics_structs.hpp"
#include "platform/iplug/igraphics/ilayer.hpp"

namespace iplug::igraphics {
class IGraphics;
}

// The wide display at the top of the parameter field: decay curves of the variant in force, the live spectrum
// of the wet signal with a short fading history, and the wet equaliser's response with its three nodes (low
// shelf, mid peak, high shelf) that the user drags. Not bound to a parameter: it reads a snapshot through
// `readNow`, edits through `Actions` and feeds its analyser through `Source` from the redraw poll. Main
// thread only.
class ReverbDisplayControl : public iplug::igraphics::IControl {
  public:
    using IColor = iplug::igraphics::IColor;
    using IGraphics = iplug::igraphics::IGraphics;
    using IMouseMod = iplug::igraphics::IMouseMod;
    using IRECT = iplug::igraphics::IRECT;
    using IText = iplug::igraphics::IText;

    // The values drawn.
    struct Now {
        int variant = 0;                           // row of kReverbVariants
        double decayScale = 1.0;                   // 1: the variant's own decay
        double preDelayMs = 0.0;                   // the user's pre-delay
        double freq[3] = {200.0, 1000.0, 5000.0};  // Hz: low, mid, high node
        double gain[3] = {0.0, 0.0, 0.0};          // dB
        double midQ = 1.0;
        int selectedNode = 1;  // 0 low, 1 mid, 2 high
    };

    // Any of these may be empty.
    struct Actions {
        std::function<void(int node)> select;
        // Open and close the host gesture on the node's frequency and gain.
        std::function<void(int node)> beginEdit;
        std::function<void(int node)> endEdit;
        // Opens no gesture of its own.
        std::function<void(int node, double hz, double dB)> setNode;
        // Wraps itself in its own gesture.
        std::function<void(double q)> setMidQ;
    };

    struct Source {
        // Copies up to max pending samples (the mono wet signal, oldest first) and returns how many: 0..max.
        std::function<int(float* dst, int max)> pull;
        std::function<double()> sampleRate;
    };

    struct Style {
        IColor accent;
        IColor textColour;
        IColor dimColour;
        IText titleText;
        IText axisText;
        IText nodeText;
    };

    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
    using Clock = std::function<TimePoint()>;

    // Frequency limits of the nodes while dragging, Hz.
    static constexpr std::pair<double, double> kRange[3] = {
        {20.0, 1000.0}, {100.0, 10000.0}, {1000.0, 20000.0}};

    ReverbDisplayControl(const IRECT& bounds, Style style, std::function<Now()> readNow, Actions actions,
                         Source source);
    ~ReverbDisplayControl() override;

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void Draw(IGraphics& g) override;
    bool IsDirty() override;

    // The node under the point (0..2), or -1.
    int nodeAt(float x, float y) const;
    // Feeds and advances the analyser; whether the spectrum is still audible.
    bool updateSpectrum();

    void drawTail(IGraphics& g, const Now& now) const;
    void drawSpectrum(IGraphics& g) const;
    void drawEq(IGraphics& g, const Now& now) const;
    void strokeDashed(IGraphics& g, const std::vector<std::pair<float, float>>& points, const IColor& colour,
                      float thickness, float dash, float gap) const;
    void bandsPath(IGraphics& g, const ombrithal::dsp::SpectrumAnalyser::Levels& values) const;
    // The wet equaliser's response at f Hz, in dB, designed at 48 kHz whatever the plug-in runs at.
    static double eqDb(const Now& now, double f);

    // The monotonic clock the analyser's updates are timed by (tests give their own).
    void setClock(Clock clock) { this->clock = std::move(clock); }
    const ombrithal::dsp::SpectrumAnalyser& getAnalyser() const { return analyser; }
    double getAnalysedRate() const { return analysedRate; }

  private:
    // Closes the host gesture of a drag that began, and forgets the pressed node.
    void endDrag();
    // Whether drawSpectrum draws anything now.
    bool spectrumShowable() const;
    // The frame, grid and texts under everything else.
    void drawBackdrop(IGraphics& g) const;
    // Draws into the layer again when it went stale, then puts it on screen.
    template <class Drawing>
    void drawLayered(IGraphics& g, iplug::igraphics::ILayerPtr& layer, const IRECT& bounds,
                     const Drawing& draw) const;
    // Invalidates the layers whose picture no longer matches what they would draw now.
    void refreshLayers();

    Style style;
    std::function<Now()> readNow;
    Actions actions;
    Source source;
    ombrithal::dsp::SpectrumAnalyser analyser;
    double analysedRate = 0.0;
    std::vector<float> scratch;
    TimePoint lastUpdate{};
    Now drawn;
    int dragNode = -1;
    bool dragging = false;
    float pressX = 0.f;
    float pressY = 0.f;

    Clock clock;
    bool spectrumDrawn = false;  // the last picture holds a spectrum

    // What changes only with the snapshot or the history is drawn offscreen and reused, so a sounding
    // display's frame costs little more than the current spectrum: the frame, grid, texts and decay curves
    // under the spectrum; the history strokes; the equaliser curve and nodes on top.
    mutable iplug::igraphics::ILayerPtr backLayer;
    mutable iplug::igraphics::ILayerPtr historyLayer;
    mutable iplug::igraphics::ILayerPtr eqLayer;
    struct LayersDrawnFor {  // what the layers show
        Now now;
        IRECT bounds;
        float blendWeight = 1.f;
        std::uint64_t historyChanges = 0;
    } layered;
};
