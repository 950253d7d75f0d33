// Impulse rendering speed, as impulse seconds rendered per wall-clock second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "reverb/decay_scale.hpp"
#include "reverb/impulse.hpp"
#include "reverb/variant_table.hpp"

namespace {

using ombrithal::dsp::kReverbVariants;
using ombrithal::dsp::kVariantCount;
using ombrithal::dsp::largestDecayScale;
using ombrithal::dsp::renderImpulse;
using ombrithal::dsp::ReverbImpulse;

// Measures how fast renderImpulse builds impulses: every variant row of the table at unit scale,
// plus row kLongestRow at its largest decay scale, each at 48 and 96 kHz. registerAll names and
// registers these runs before main hands control to the benchmark library. After the library
// finishes, main renders the longest case three more times itself, keeping the slowest wall time
// and a checksum of the samples, and prints the realtime factor.
constexpr int kLongestRow = 2;  // the longest impulse of the table at its largest scale

// impulseSeconds holds the length of the last render. The kIsIterationInvariantRate counter
// multiplies it by the iteration count and divides by elapsed time, giving impulse seconds
// rendered per wall second.
void renderRow(benchmark::State& state, int row, double rate, double scale) {
    double impulseSeconds = 0.0;
    for (auto _ : state) {
        ReverbImpulse impulse = renderImpulse(kReverbVariants[row].params, rate, scale);
        impulseSeconds = static_cast<double>(impulse.left.size()) / rate;
        benchmark::DoNotOptimize(impulse.left.data());
    }
    state.counters["impulse_s"] = impulseSeconds;
    state.counters["impulse_s_per_wall_s"] =
        benchmark::Counter(impulseSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll() {
    for (double rate : {48000.0, 96000.0}) {
        // The rate in kHz, truncated, becomes the name suffix: 96000.0 gives "96k".
        const std::string khz = std::to_string(static_cast<int>(rate / 1000)) + "k";
        for (int row = 0; row < kVariantCount; ++row) {
            benchmark::RegisterBenchmark(
                ("renderImpulse/row" + std::to_string(row) + "/scale1/" + khz).c_str(), renderRow, row, rate,
                1.0)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // The name below spells row2, so it matches kLongestRow only while that constant stays 2.
        const double scale = largestDecayScale(kReverbVariants[kLongestRow]);
        benchmark::RegisterBenchmark(("renderImpulse/row2/largest/" + khz).c_str(), renderRow, kLongestRow,
                                     rate, scale)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// FNV-1a over the sample bits: equal figures from two builds mean bit-identical impulses.
std::uint64_t checksum(const ReverbImpulse& impulse) {
    // This is the FNV-1a 64-bit offset basis. Each double's raw bits are copied out with memcpy
    // and mixed one byte at a time, low byte first, left channel before right.
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto* channel : {&impulse.left, &impulse.right}) {
        for (double v : *channel) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int i = 0; i < 8; ++i) {
                hash ^= (bits >> (8 * i)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    }
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Flags the library does not recognise stop the program with status 1 before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The figure that matters: the longest impulse at 48 kHz, slowest of a few renders.
    const double rate = 48000.0;
    const double scale = largestDecayScale(kReverbVariants[kLongestRow]);
    double slowest = 0.0;
    double impulseSeconds = 0.0;
    std::uint64_t hash = 0;
    // slowest keeps the maximum of the three wall times, while hash and impulseSeconds come from
    // the last run.
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const ReverbImpulse impulse = renderImpulse(kReverbVariants[kLongestRow].params, rate, scale);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slowest = std::max(slowest, wall);
        impulseSeconds = static_cast<double>(impulse.left.size()) / rate;
        hash = checksum(impulse);
    }
    std::printf("impulse checksum row 2 largest 48k: %016" PRIx64 "\n", hash);
    std::printf("impulse render seconds row 2 largest 48k: %.3f s for %.2f s of impulse\n", slowest,
                impulseSeconds);
    // For example, a 12 s impulse whose slowest render took 0.4 s prints 30.0.
    std::printf("impulse render realtime factor worst: %.1f\n", impulseSeconds / slowest);
    return 0;
}
