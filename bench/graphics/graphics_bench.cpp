// Drawing a full editor frame without a window: about 200 primitives, text in both faces and the logo, at the
// editor's scales. A frame must fit in one tick of the 60 Hz redraw loop.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/support/summary_reporter.hpp"
#include "editor/controls/reverb_display_control.hpp"
#include "editor/controls/spectrum_analyser.hpp"
#include "platform/iplug/editor_delegate.hpp"
#include "platform/iplug/igraphics/icontrols.hpp"
#include "platform/iplug/igraphics/igraphics_headless.hpp"

namespace {

using namespace iplug::igraphics;

constexpr double kFrameBudgetMs = 1000.0 / 60.0;
// The display's analyser runs on the host's main thread beside other plug-ins: three per cent of a frame.
constexpr double kAnalyserAdvanceBudgetUs = 500.0;
// The display redraws every frame while the spectrum sounds: an eighth of a frame.
constexpr double kDisplayFrameBudgetMs = 2.0;

struct Delegate : IGEditorDelegate {
    Delegate() : IGEditorDelegate(0) {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

// About 200 drawing calls of the kinds the editor makes.
class Scene : public IControl {
  public:
    explicit Scene(ISVG logo) : IControl(IRECT(0, 0, 542, 606)), mLogo(std::move(logo)) {}

    void Draw(IGraphics& g) override {
        const IText small(11.5f, IColor(255, 250, 250, 250), "Roboto-Regular");
        const IText title(25.f, IColor(255, 250, 250, 250), "RobotoCondensed-Bold", EAlign::Near);
        const IBlend dim(EBlend::Default, 0.35f);
        g.FillRect(IColor(255, 20, 20, 20), IRECT(14, 96, 528, 552));
        g.DrawText(title, "OMBRITHAL", IRECT(28, 48, 378, 82));
        for (int i = 0; i < 12; ++i) {
            float x = 40.f + 40.f * static_cast<float>(i);
            g.FillCircle(IColor(255, 19, 19, 19), x, 420, 14);
            g.DrawArc(IColor(36, 250, 250, 250), x, 420, 16, -135, 135, nullptr, 2);
            g.DrawArc(IColor(255, 21, 232, 121), x, 420, 16, -135, -135 + 20.f * static_cast<float>(i), &dim,
                      2);
            g.DrawLine(IColor(255, 250, 250, 250), x, 420, x, 408, nullptr, 1.5f);
            g.DrawText(small, "2.35 s", IRECT(x - 20, 440, x + 20, 456));
            g.FillRoundRect(IColor(255, 30, 30, 30), IRECT(x - 18, 380, x + 18, 396), 4);
            g.DrawRoundRect(IColor(56, 250, 250, 250), IRECT(x - 18, 380, x + 18, 396), 4, nullptr, 1);
        }
        g.PathClear();
        g.PathMoveTo(30, 340);
        for (int i = 0; i <= 96; ++i)
            g.PathLineTo(30.f + 5.f * static_cast<float>(i), 340.f - 80.f * static_cast<float>(i % 7) / 7.f);
        g.PathStroke(IPattern(IColor(255, 21, 232, 121)), 1.5f,
                     IStrokeOptions{10.f, ELineCap::Butt, ELineJoin::Round});
        for (int i = 0; i < 40; ++i)
            g.DrawLine(IColor(18, 250, 250, 250), 30.f + 12.f * static_cast<float>(i), 120,
                       30.f + 12.f * static_cast<float>(i), 340);
        for (int i = 0; i < 30; ++i)
            g.FillTriangle(IColor(255, 250, 250, 250), 500, 10.f + 2.f * static_cast<float>(i), 510, 10, 505,
                           20);
        g.DrawSVG(mLogo, IRECT(28, 568, 28 + 22.f * mLogo.W() / mLogo.H(), 590));
    }

  private:
    ISVG mLogo;
};

void BM_Frame(benchmark::State& state) {
    Delegate delegate;
    IGraphicsHeadless ui(delegate, 542, 606, 60, static_cast<float>(state.range(0)) / 100.f);
    ui.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    ui.LoadFont("RobotoCondensed-Bold", "RobotoCondensed-Bold.ttf");
    ui.AttachPanelBackground(IPattern(IColor(255, 10, 10, 10)));
    ui.AttachControl(new Scene(ui.LoadSVG("ombrithal-lockup.svg")));
    for (auto _ : state) {
        ui.Render();
        benchmark::DoNotOptimize(ui.PixelAt(0, 0));
    }
}
BENCHMARK(BM_Frame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureText(benchmark::State& state) {
    Delegate delegate;
    IGraphicsHeadless ui(delegate, 542, 606);
    ui.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    const IText text(11.f, COLOR_WHITE, "Roboto-Regular");
    for (auto _ : state) {
        IRECT bounds;
        benchmark::DoNotOptimize(ui.MeasureText(text, "A preset with a rather long name", bounds));
    }
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One update of the display's analyser at 48 kHz on a sounding ring.
void BM_AnalyserAdvance(benchmark::State& state) {
    ombrithal::dsp::SpectrumAnalyser analyser;
    analyser.prepare(48000.0);
    for (std::size_t i = 0; i < analyser.ring.size(); ++i)
        analyser.ring[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)) +
                                              0.1 * std::sin(0.731 * static_cast<double>(i)));
    for (auto _ : state) {
        analyser.advance(1.0 / 60.0);
        benchmark::DoNotOptimize(analyser.levels.data());
    }
}
BENCHMARK(BM_AnalyserAdvance)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The mean cost of a 60 Hz frame of the reverb display while the spectrum sounds, at the given scale
// (percent): the display at the layout's place and size, every equaliser node in use, broadband noise
// arriving at 60 Hz. Each iteration is one tick of the redraw loop 1/60 s after the last: the display's poll
// (draining the samples, advancing the analyser, taking a history frame at every fifth tick) and its redraw,
// including what it draws again offscreen when the history changes. The history is full before timing
// starts.
void BM_DisplayFrame(benchmark::State& state) {
    Delegate delegate;
    IGraphicsHeadless ui(delegate, 542, 260, 60, static_cast<float>(state.range(0)) / 100.f);
    ui.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    constexpr double kRate = 48000.0;
    // Broadband noise falling towards the highs, as a reverb's wet signal: the spectrum lies above the floor
    // across the whole plot.
    std::uint32_t seed = 1;
    double low = 0.0;
    bool pending = false;  // one 60 Hz frame's worth waits at each update
    ReverbDisplayControl::Source source{[&seed, &low, &pending](float* dst, int max) {
                                            if (!pending) return 0;
                                            pending = false;
                                            const int n = std::min(max, 800);
                                            for (int i = 0; i < n; ++i) {
                                                seed = seed * 1664525u + 1013904223u;
                                                const double white =
                                                    static_cast<double>(seed) / 4294967296.0 - 0.5;
                                                low += 0.05 * (white - low);
                                                dst[i] = static_cast<float>(0.8 * low + 0.05 * white);
                                            }
                                            return n;
                                        },
                                        [] { return kRate; }};
    ReverbDisplayControl::Now now;
    now.variant = 4;
    now.gain[0] = 4.5;
    now.gain[1] = -6.0;
    now.gain[2] = 3.0;
    now.midQ = 1.8;
    ReverbDisplayControl::Style style{IColor(255, 21, 232, 121),
                                      IColor(255, 230, 230, 230),
                                      IColor(255, 120, 120, 120),
                                      IText(11.f, COLOR_WHITE, "Roboto-Regular"),
                                      IText(10.f, COLOR_WHITE, "Roboto-Regular"),
                                      IText(10.f, COLOR_WHITE, "Roboto-Regular")};
    auto* display = new ReverbDisplayControl(
        IRECT(30, 112, 512, 242), style, [&now] { return now; }, {}, source);
    ReverbDisplayControl::TimePoint clock{std::chrono::seconds(10)};
    display->setClock([&clock] { return clock; });
    ui.AttachControl(display);
    for (int update = 0; update < 90; ++update) {
        clock += std::chrono::nanoseconds(16666667);
        pending = true;
        display->updateSpectrum();
    }
    ui.Render();
    const int framesBefore = ui.FramesDrawn();
    for (auto _ : state) {
        clock += std::chrono::nanoseconds(16666667);
        pending = true;
        ui.Tick();
        benchmark::DoNotOptimize(ui.PixelAt(0, 0));
    }
    // Every tick must have drawn: a sounding display is dirty at each one.
    if (ui.FramesDrawn() - framesBefore != static_cast<int>(state.iterations()))
        state.SkipWithError("a tick drew nothing");
    state.counters["history"] = display->getAnalyser().historyCount;
}
BENCHMARK(BM_DisplayFrame)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// "<label> <mean> (cpu <cpu>; target at most <target>: met|MISSED)", in the unit the label names; `scale`
// turns milliseconds into it. The target is judged on the real time.
void printAgainstTarget(const ombrithal::bench::SummaryReporter& reporter, const char* benchmark,
                        const char* label, double scale, double target) {
    const auto real = reporter.meanMs.find(benchmark);
    const auto cpu = reporter.meanCpuMs.find(benchmark);
    if (real == reporter.meanMs.end() || cpu == reporter.meanCpuMs.end()) {
        std::printf("%s failed\n", label);
        return;
    }
    const double value = real->second * scale;
    std::printf("%s %.2f (cpu %.2f; target at most %.0f: %s)\n", label, value, cpu->second * scale, target,
                value <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ombrithal::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printAgainstTarget("BM_Frame/100/real_time", "editor frame at 542 x 606", kFrameBudgetMs);
    reporter.printAgainstTarget("BM_Frame/200/real_time", "editor frame at 1084 x 1212", kFrameBudgetMs);
    auto measure = reporter.meanMs.find("BM_MeasureText/real_time");
    if (measure != reporter.meanMs.end()) std::printf("measure one name: %.1f us\n", measure->second * 1e3);
    printAgainstTarget(reporter, "BM_AnalyserAdvance/real_time", "analyser advance us:", 1e3,
                       kAnalyserAdvanceBudgetUs);
    printAgainstTarget(reporter, "BM_DisplayFrame/200/real_time", "display frame ms at scale 2:", 1.0,
                       kDisplayFrameBudgetMs);
    return 0;
}
