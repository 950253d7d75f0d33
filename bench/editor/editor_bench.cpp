// The whole editor at scale 2 while audio plays through the plug-in: the cost of one tick of the 60 Hz redraw
// loop on the main thread (the idle work, the dirty poll, which feeds the display's analyser, and what is
// drawn). Ticks are paced at 60 Hz as a host paces them, so the display has new samples at each one.

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/support/summary_reporter.hpp"
#include "platform/iplug/igraphics/editor_session.hpp"
#include "platform/iplug/igraphics/igraphics.hpp"
#include "plugin/ombrithal.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread: on a loaded machine the wall clock also counts the time others ran.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double gCpuMs = 0.0;  // the last run's mean CPU time of a tick

constexpr double kTargetMs = 4.0;  // a quarter of a frame
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr int kWarmUpFrames = 30;  // half a second: the spectrum is up and sounding

class Plug : public Ombrithal {
  public:
    Plug() : Ombrithal(iplug::InstanceInfo{"Ombrithal_View"}) {
        SetChannelConnections(2, 2);
        SetSampleRate(kSampleRate);
        SetBlockSize(kBlock);
        SetTimeInfo(iplug::ITimeInfo{120.0, 4, 4});
        OnReset();
    }
};

// Plays noise in bursts through the plug-in on its own thread, one block per block time.
class Player {
  public:
    explicit Player(Plug& plug) : plug(plug), thread([this] { run(); }) {}
    ~Player() {
        running.store(false, std::memory_order_relaxed);
        thread.join();
    }

  private:
    void run() {
        std::vector<double> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        std::uint32_t x = 1;
        std::uint64_t n = 0;
        auto next = Clock::now();
        while (running.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kBlock; ++i, ++n) {
                x = x * 1664525u + 1013904223u;
                const double burst = (n % 24000) < 6000 ? 0.5 : 0.05;
                left[static_cast<std::size_t>(i)] = burst * (static_cast<double>(x >> 8) / 16777216.0 - 0.5);
                right[static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)];
            }
            double* in[2] = {left.data(), right.data()};
            double* out[2] = {outLeft.data(), outRight.data()};
            plug.ProcessBlock(in, out, kBlock);
            next += std::chrono::microseconds(static_cast<int>(1e6 * kBlock / kSampleRate));
            std::this_thread::sleep_until(next);
        }
    }

    Plug& plug;
    std::atomic<bool> running{true};
    std::thread thread;
};

void BM_EditorFrame(benchmark::State& state) {
    Plug plug;
    auto* ui = iplug::igraphics::OpenEditor(plug);
    plug.applyEditorScale(2.f);
    Player player(plug);
    auto next = Clock::now();
    double cpu = 0.0;
    auto tick = [&] {
        next += kFrame;
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        plug.OnIdle();
        ui->Tick();
        cpu += threadCpuSeconds() - cpuStart;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) tick();
    cpu = 0.0;
    int drawn = 0, controls = 0;
    for (auto _ : state) {
        const int before = ui->FramesDrawn();
        state.SetIterationTime(tick());
        if (ui->FramesDrawn() != before) {
            ++drawn;
            controls += ui->ControlsDrawnLastFrame();
        }
    }
    state.counters["frames drawn"] = drawn;
    state.counters["controls a frame"] = drawn ? double(controls) / drawn : 0.0;
    gCpuMs = state.iterations() ? cpu * 1e3 / static_cast<double>(state.iterations()) : 0.0;
    iplug::igraphics::CloseEditor(plug);
}
BENCHMARK(BM_EditorFrame)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ombrithal::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto found = reporter.meanMs.find("BM_EditorFrame/iterations:600/manual_time");
    if (found == reporter.meanMs.end()) {
        std::printf("editor frame ms at scale 2 with audio: failed\n");
        return 1;
    }
    std::printf("editor frame ms at scale 2 with audio: %.2f (cpu %.2f; target at most %.1f: %s)\n",
                found->second, gCpuMs, kTargetMs, found->second <= kTargetMs ? "met" : "MISSED");
    return 0;
}
