// The engine's costs: how fast a voice is built, what a hand-over costs the audio thread, and what the engine
// adds to its convolver in steady state. Google Benchmark runs the small stages; the summary lines come last.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "platform/wdl/impulse_buffer.hpp"
#include "reverb/decay_scale.hpp"
#include "reverb/engine_voice.hpp"
#include "reverb/impulse.hpp"
#include "reverb/render_probe.hpp"
#include "reverb/reverb_engine.hpp"
#include "reverb/two_stage_convolver.hpp"
#include "reverb/variant_table.hpp"
#include "reverb/wet_eq.hpp"
#include "reverb/width.hpp"
#include "support/allocation_watch.hpp"

namespace ombrithal::reverb {

// Reads the hand-over state on the audio thread itself.
struct EngineInspector {
    ReverbEngine& engine;
    bool catchingUpWithOutgoing() const { return engine.staged && engine.outgoing; }
    bool steady() const { return engine.current && !engine.staged && !engine.outgoing; }
    ReverbEngine::Voice* pending() const { return engine.pending.load(std::memory_order_acquire); }
};

}  // namespace ombrithal::reverb

namespace {

using namespace std::chrono;
using ombrithal::reverb::EngineInspector;
using ombrithal::reverb::RenderProbe;
using ombrithal::reverb::ReverbEngine;
using ombrithal::reverb::TwoStageConvolver;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kLongestRow = 2;
constexpr int kHall = 5;
constexpr int kHandOverCycles = 8;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::vector<double> noiseBlock(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

// Calls `chunk` once per block period of real time for `seconds`, as a host's audio thread would.
template <typename Chunk>
void paced(double seconds, Chunk chunk) {
    const auto period = duration_cast<steady_clock::duration>(duration<double>(kBlock / kRate));
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    auto next = steady_clock::now();
    while (next < end) {
        chunk();
        next += period;
        const auto now = steady_clock::now();
        if (now > next + 10 * period) next = now;  // fell far behind (machine busy): don't burst to catch up
        std::this_thread::sleep_until(next);
    }
}

// Plays `chunks` chunks of 512 into a prepared engine as fast as it takes them. Offline, as a host rendering
// faster than real time: in real time the voice's tail worker would fall behind and the voice would fail
// and be rebuilt, a build the scenario did not ask for.
void fillHistory(ReverbEngine& engine, int chunks, unsigned seed) {
    std::vector<double> in = noiseBlock(512, seed), outL(512), outR(512);
    engine.offline = true;
    for (int i = 0; i < chunks; ++i) engine.processChunk(in.data(), outL.data(), outR.data(), 512);
    engine.offline = false;
}

// ----- small stages (Google Benchmark) -----

void wetEqAllBands(benchmark::State& state) {
    ombrithal::dsp::WetEq eq;
    eq.target = {150.0, 4.0, 1200.0, -3.0, 1.5, 6000.0, 2.0};
    eq.prepare(kRate);
    auto left = noiseBlock(kBlock, 1), right = noiseBlock(kBlock, 2);
    for (auto _ : state) {
        eq.process(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void wetEqFlat(benchmark::State& state) {
    ombrithal::dsp::WetEq eq;
    eq.prepare(kRate);
    auto left = noiseBlock(kBlock, 1), right = noiseBlock(kBlock, 2);
    for (auto _ : state) {
        eq.process(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void widthWide(benchmark::State& state) {
    corvandell::dsp::Width width;
    width.amount = 1.0f;
    width.prepare(kRate);
    auto left = noiseBlock(kBlock, 1), right = noiseBlock(kBlock, 2);
    for (auto _ : state) {
        double* io[2] = {left.data(), right.data()};
        width.process<double>(io, io, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// What one voice's head costs the audio thread, warm, for comparison with the paced figures below.
void headConvolution(benchmark::State& state) {
    const int length = 4096;
    WDL_ImpulseBuffer buffer;
    buffer.samplerate = kRate;
    buffer.SetNumChannels(2);
    buffer.SetLength(length);
    const auto taps = noiseBlock(2 * length, 6);
    for (int i = 0; i < length; ++i) {
        buffer.Channel(0)[i] = float(0.01 * taps[i]);
        buffer.Channel(1)[i] = float(0.01 * taps[length + i]);
    }
    TwoStageConvolver convolver;
    convolver.prepare(buffer, ReverbEngine::kTailBlock, ReverbEngine::kHeadFftParam, kBlock, false);
    const auto in = noiseBlock(kBlock, 7);
    std::vector<float> inF(in.begin(), in.end()), left(kBlock), right(kBlock);
    for (auto _ : state) {
        convolver.process(inF.data(), left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(headConvolution);
BENCHMARK(wetEqAllBands);
BENCHMARK(wetEqFlat);
BENCHMARK(widthWide);

// ----- scenarios -----

// A decay change of the longest row at its largest scale: render, convolver prepare and past response, timed
// from the post to the publication. Returns the worst impulse seconds per wall second.
double voiceBuildFactor() {
    RenderProbe probe;
    ReverbEngine engine;
    engine.setProbe(&probe);
    const double largest = ombrithal::dsp::largestDecayScale(ombrithal::dsp::kReverbVariants[kLongestRow]);
    engine.prepare(kRate, 512, kLongestRow, largest, false);
    EngineInspector look{engine};
    fillHistory(engine, 200, 3);
    std::vector<double> in = noiseBlock(512, 3), outL(512), outR(512);

    double worst = 1e300;
    const float scales[] = {float(largest * 0.999), float(largest), float(largest * 0.998)};
    for (float scale : scales) {
        const std::uint64_t before = probe.builds;
        const auto start = steady_clock::now();
        engine.post(ReverbEngine::requestWord(kLongestRow, scale));
        probe.waitFor([&] { return probe.builds > before; }, seconds(600));
        const double wall = duration<double>(steady_clock::now() - start).count();
        const double impulseSeconds = look.pending()->length / kRate;
        const double factor = impulseSeconds / wall;
        std::printf("voice build: %.2f s of impulse in %.3f s (factor %.1f)\n", impulseSeconds, wall, factor);
        worst = std::min(worst, factor);
        engine.processChunk(in.data(), outL.data(), outR.data(), 512);  // takes it
    }
    return worst;
}

// Closing the engine while its render thread builds the longest voice (the longest row at its largest scale,
// with its past response) at `rate`, at points spread over the build. Returns the longest close in seconds.
double closeDuringLongestBuild(double rate) {
    const double largest = ombrithal::dsp::largestDecayScale(ombrithal::dsp::kReverbVariants[kLongestRow]);
    // The whole build first, uninterrupted, to spread the closes over it.
    double buildSeconds = 0.0;
    double worst = 0.0;
    int closes = 0;
    // The longest stretch of the uninterrupted build between two looks at the stop request (render thread).
    std::atomic<double> longestStretch{0.0};
    for (int point = -1; point < 10; ++point) {
        RenderProbe probe;
        std::atomic<bool> armed{false}, started{false};
        probe.beforeBuild = [&](int, double, bool) { started = armed.load(); };
        steady_clock::time_point lastLook{};
        if (point < 0) {
            probe.atLook = [&] {
                const auto now = steady_clock::now();
                if (started && lastLook != steady_clock::time_point{}) {
                    const double stretch = duration<double>(now - lastLook).count();
                    if (stretch > longestStretch.load()) longestStretch = stretch;
                }
                lastLook = now;
            };
        }
        ReverbEngine engine;
        engine.setProbe(&probe);
        engine.prepare(rate, 512, kLongestRow, largest * 0.999, false);
        fillHistory(engine, 100, 8);
        armed = true;
        const auto asked = steady_clock::now();
        engine.post(ReverbEngine::requestWord(kLongestRow, float(largest)));
        if (point < 0) {
            probe.waitFor([&] { return probe.builds > 0; }, seconds(600));
            buildSeconds = duration<double>(steady_clock::now() - asked).count();
            continue;
        }
        while (!started) std::this_thread::sleep_for(microseconds(100));
        std::this_thread::sleep_until(
            asked + duration_cast<steady_clock::duration>(duration<double>(buildSeconds * point / 10.0)));
        bool building = false;
        probe.waitFor([&] { return building = probe.builds == 0, true; });
        const auto t0 = steady_clock::now();
        engine.shutDown();
        const double wait = duration<double>(steady_clock::now() - t0).count();
        if (building) {
            worst = std::max(worst, wait);
            ++closes;
        }
    }
    std::printf(
        "close during the longest build at %.0f Hz (%.2f s whole, looks at most %.1f ms apart): worst %.1f "
        "ms "
        "over %d closes\n",
        rate, buildSeconds, 1e3 * longestStretch.load(), 1e3 * worst, closes);
    return worst;
}

struct Shares {
    double p99 = 0.0;
    double max = 0.0;
    std::size_t chunks = 0;
    std::size_t over = 0;  // chunks over kHeavyShare of their budget
};

// A block taking more than this share of its budget counts as a hiccup of the audio thread.
constexpr double kHeavyShare = 0.15;

// The audio thread's record of its chunks' shares, in memory touched before it starts: a page it first
// touched while recording would be a fault of the benchmark's own in the figures.
class ShareRecord {
  public:
    explicit ShareRecord(std::size_t capacity) : shares(capacity, 0.0) {}
    void add(double share) {
        if (count < shares.size()) shares[count++] = share;
    }
    Shares summary() {
        Shares s;
        s.chunks = count;
        if (count == 0) return s;
        const auto end = shares.begin() + std::ptrdiff_t(count);
        s.over = std::size_t(std::count_if(shares.begin(), end, [](double x) { return x > kHeavyShare; }));
        std::sort(shares.begin(), end);
        s.p99 = shares[std::min(count - 1, std::size_t(0.99 * double(count)))];
        s.max = shares[count - 1];
        return s;
    }

  private:
    std::vector<double> shares;
    std::size_t count = 0;
};

struct HandOverShares {
    Shares catchingUp;  // a staged voice catches up while an outgoing voice plays
    Shares oneVoice;    // one voice plays alone, for comparison
    Shares every;       // every block, take-overs and crossfades included
};

// The audio thread paced in real time at 64-sample blocks while the main thread alternates variant changes
// (the old voice rings out) with decay changes (the new voice is caught up meanwhile). Shares of the block's
// budget. The audio thread spins between blocks so that what is measured is the work, not the wake-up.
HandOverShares handOverShares() {
    RenderProbe probe;
    // Builds that take a while, so that each catch-up lasts long enough to be measured.
    probe.beforePast = [](std::uint64_t) { std::this_thread::sleep_for(milliseconds(400)); };
    ReverbEngine engine;
    engine.setProbe(&probe);
    engine.prepare(kRate, kBlock, kHall, 1.0, false);
    EngineInspector look{engine};

    std::atomic<bool> stop{false};
    ShareRecord busy(1 << 20), steadyBusy(1 << 20), every(1 << 20);
    std::thread audio([&] {
        pthread_set_qos_class_self_np(QOS_CLASS_USER_INTERACTIVE, 0);  // as a host's audio thread
        std::vector<double> in = noiseBlock(1 << 16, 4), outL(kBlock), outR(kBlock);
        std::size_t at = 0;
        const double budget = kBlock / kRate;
        auto next = steady_clock::now();
        const auto period = duration_cast<steady_clock::duration>(duration<double>(budget));
        while (!stop.load(std::memory_order_acquire)) {
            const auto t0 = steady_clock::now();
            engine.processChunk(in.data() + at, outL.data(), outR.data(), kBlock);
            const auto t1 = steady_clock::now();
            const double share = duration<double>(t1 - t0).count() / budget;
            if (look.catchingUpWithOutgoing()) busy.add(share);
            if (look.steady()) steadyBusy.add(share);
            every.add(share);
            at = (at + kBlock) % (in.size() - kBlock);
            next += period;
            if (t1 > next + 10 * period) next = t1;
            while (steady_clock::now() < next) {
            }
        }
    });

    auto waitTaken = [&](std::uint64_t builds) {
        probe.waitFor([&] { return probe.builds >= builds; }, seconds(600));
        while (look.pending()) std::this_thread::sleep_for(milliseconds(1));
    };
    std::uint64_t builds = 0;
    for (int cycle = 0; cycle < kHandOverCycles; ++cycle) {
        const int row = cycle % 2 ? kHall : kLongestRow;
        engine.post(ReverbEngine::requestWord(row, 1.0f));  // another variant: the old voice rings out
        waitTaken(++builds);
        // A decay change: built while the audio runs on, then staged and caught up at 4 x 64 samples per
        // chunk.
        engine.post(ReverbEngine::requestWord(row, 2.0f));
        waitTaken(++builds);
        std::this_thread::sleep_for(milliseconds(1000));
    }
    stop = true;
    audio.join();
    return {busy.summary(), steadyBusy.summary(), every.summary()};
}

// The heap the longest build (the longest row at its largest scale, with its past response) holds at its
// peak, and what its voice keeps once published, at `rate`; in bytes, measured by the allocator.
std::pair<std::size_t, std::size_t> longestBuildMemory(double rate) {
    using ombrithal::testing::heapBytesInUse;
    using ombrithal::testing::heapPeakBytes;
    const double largest = ombrithal::dsp::largestDecayScale(ombrithal::dsp::kReverbVariants[kLongestRow]);
    RenderProbe probe;
    ReverbEngine engine;
    engine.setProbe(&probe);
    engine.prepare(rate, 512, kLongestRow, largest * 0.999, false);
    fillHistory(engine, 100, 9);
    const std::size_t before = heapBytesInUse();
    ombrithal::testing::resetHeapPeak();
    engine.post(ReverbEngine::requestWord(kLongestRow, float(largest)));
    probe.waitFor([&] { return probe.builds > 0; }, seconds(600));
    return {heapPeakBytes() - before, heapBytesInUse() - before};
}

struct Cost {
    double processCpu = 0.0;   // all threads
    double audioThread = 0.0;  // the calls themselves
};

// Paced for `seconds`, adding the process's CPU time and the time spent in the calls.
template <typename Chunk>
void addSteadyCost(Cost& cost, double seconds, Chunk chunk) {
    double callTime = 0.0;
    const double cpu0 = processCpuSeconds();
    paced(seconds, [&] {
        const auto t0 = steady_clock::now();
        chunk();
        callTime += duration<double>(steady_clock::now() - t0).count();
    });
    cost.processCpu += processCpuSeconds() - cpu0;
    cost.audioThread += callTime;
}

// Steady state, one voice (row 5 at scale 1, 3.8 s): the engine against its convolver fed the same way, in
// alternating turns so that the machine's other load falls on both alike. Per second of audio.
std::pair<Cost, Cost> steadyCosts() {
    std::vector<double> in = noiseBlock(1 << 16, 5), outL(kBlock), outR(kBlock);
    std::vector<float> inF(in.begin(), in.end()), fl(kBlock), fr(kBlock);
    std::size_t at = 0;

    ReverbEngine engine;
    engine.prepare(kRate, kBlock, kHall, 1.0, false);
    auto engineChunk = [&] {
        engine.processChunk(in.data() + at, outL.data(), outR.data(), kBlock);
        at = (at + kBlock) % (in.size() - kBlock);
    };

    const auto impulse =
        ombrithal::dsp::renderImpulse(ombrithal::dsp::kReverbVariants[kHall].params, kRate, 1.0);
    WDL_ImpulseBuffer buffer;
    buffer.samplerate = kRate;
    buffer.SetNumChannels(2);
    buffer.SetLength(int(impulse.left.size()));
    std::copy(impulse.left.begin(), impulse.left.end(), buffer.Channel(0));
    std::copy(impulse.right.begin(), impulse.right.end(), buffer.Channel(1));
    TwoStageConvolver convolver;
    convolver.prepare(buffer, ReverbEngine::kTailBlock, ReverbEngine::kHeadFftParam, kBlock, false);
    auto convolverChunk = [&] {
        convolver.process(inF.data() + at, fl.data(), fr.data(), kBlock);
        at = (at + kBlock) % (inF.size() - kBlock);
    };

    Cost engineCost, convolverCost, unused;
    addSteadyCost(unused, 0.5, engineChunk);  // settle both
    addSteadyCost(unused, 0.5, convolverChunk);
    const int turns = 4;
    const double seconds = 1.5;
    for (int turn = 0; turn < turns; ++turn) {
        addSteadyCost(engineCost, seconds, engineChunk);
        addSteadyCost(convolverCost, seconds, convolverChunk);
    }
    for (Cost* c : {&engineCost, &convolverCost}) {
        c->processCpu /= turns * seconds;
        c->audioThread /= turns * seconds;
    }
    return {engineCost, convolverCost};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double factor = voiceBuildFactor();
    double closeWorst = 0.0;
    for (const double rate : {48000.0, 192000.0})
        closeWorst = std::max(closeWorst, closeDuringLongestBuild(rate));
    const auto [buildPeak, voiceBytes] = longestBuildMemory(192000.0);
    const HandOverShares handOver = handOverShares();
    const Shares& shares = handOver.catchingUp;
    const Shares& steadyShares = handOver.oneVoice;
    const auto [engineCost, convolverCost] = steadyCosts();
    std::printf("hand-over chunks measured (catch-up with an outgoing voice): %zu\n", shares.chunks);
    std::printf("one voice alone at block 64, same run: p99 share %.2f%% max share %.2f%% over %zu chunks\n",
                100.0 * steadyShares.p99, 100.0 * steadyShares.max, steadyShares.chunks);
    std::printf(
        "steady state per second of audio: engine %.4f s cpu (%.4f s in calls), convolver alone %.4f s cpu "
        "(%.4f s in calls)\n",
        engineCost.processCpu, engineCost.audioThread, convolverCost.processCpu, convolverCost.audioThread);
    std::printf("engine audio-thread call ratio to convolver alone: %.3f\n",
                engineCost.audioThread / convolverCost.audioThread);

    std::printf("voice build realtime factor worst: %.1f\n", factor);
    std::printf("close time during the longest build worst ms: %.1f\n", 1e3 * closeWorst);
    std::printf("engine audio-thread p99 share block 64: %.2f%% max share: %.2f%%\n", 100.0 * shares.p99,
                100.0 * shares.max);
    std::printf("engine cpu ratio to convolver alone: %.3f\n",
                engineCost.processCpu / convolverCost.processCpu);
    std::printf("engine audio-thread blocks over %.0f%% of budget: %zu of %zu\n", 100.0 * kHeavyShare,
                handOver.every.over, handOver.every.chunks);
    std::printf("longest build peak memory MB: %.1f\n", double(buildPeak) / 1e6);
    std::printf("longest voice memory MB: %.1f\n", double(voiceBytes) / 1e6);
    return 0;
}
