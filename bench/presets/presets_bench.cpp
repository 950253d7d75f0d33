// Main-thread preset work the preset bar does on hover and on save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "presets/base64.hpp"
#include "presets/files.hpp"
#include "presets/format.hpp"
#include "presets/preset_file.hpp"
#include "presets/preset_folder.hpp"
#include "bench/support/summary_reporter.hpp"
#include "bench/support/temporary_folder.hpp"

namespace {

using ombrithal::offline::kPresetFormat;

// Both folders are built from this count, and listing fails unless exactly this many presets come
// back.
constexpr int kPresetCount = 1000;
constexpr double kTargetMs = 50.0;

// About the size of the plug-in's state chunk.
std::vector<unsigned char> stateChunk(int seed) {
    // Four fixed bytes plus 196 derived from the seed make 200 bytes; seed * 131 + i wraps into an
    // unsigned char, so different seeds give different byte runs.
    std::vector<unsigned char> state = {'1', 'S', 'M', 'O'};
    for (int i = 0; i < 196; ++i) state.push_back(static_cast<unsigned char>(seed * 131 + i));
    return state;
}

const std::filesystem::path& root() { return ombrithal::bench::temporaryFolder(); }

void writeRaw(const std::filesystem::path& file, const std::string& name, int seed) {
    std::string error;
    // Writes the format header, then a name line and a state line with the chunk in base64; a
    // failed write ends the program instead of leaving the folder short of files.
    const std::string text = std::string(kPresetFormat.header) + "\nname=" + name +
                             "\nstate=" + corvandell::presets::toBase64(stateChunk(seed)) + "\n";
    if (!corvandell::files::replaceFile(file, text, error)) std::abort();
}

const std::filesystem::path& folderOfManyPresets() {
    // Built once per process on first use and shared by every iteration.
    static const std::filesystem::path folder = [] {
        const auto path = root() / "many";
        for (int i = 0; i < kPresetCount; ++i) {
            // 7919 shares no factor with 1000, so i maps onto 0..999 without repeats and all 1000
            // files have distinct names, written in shuffled order: i = 1 gives "Preset 919", i =
            // 2 gives "Preset 838".
            const std::string name = "Preset " + std::to_string((i * 7919) % kPresetCount);
            writeRaw(path / (name + kPresetFormat.extension), name, i);
        }
        return path;
    }();
    return folder;
}

// "Busy" and "Busy-1" to "Busy-998" hold other presets; only "Busy-999" is left for a save of "Busy".
const std::filesystem::path& folderWithNamesTaken() {
    static const std::filesystem::path folder = [] {
        const auto path = root() / "taken";
        writeRaw(path / "Busy.ompreset", "busy 0", 0);
        // Indices 1..998 plus "Busy" itself make 999 taken names.
        for (int i = 1; i < kPresetCount - 1; ++i) {
            writeRaw(path / ("Busy-" + std::to_string(i) + ".ompreset"), "busy " + std::to_string(i), i);
        }
        return path;
    }();
    return folder;
}

void BM_ListThousandPresets(benchmark::State& state) {
    const auto& folder = folderOfManyPresets();
    for (auto _ : state) {
        auto presets = corvandell::presets::listPresets(kPresetFormat, folder);
        if (presets.size() != kPresetCount) state.SkipWithError("not every preset was listed");
        benchmark::DoNotOptimize(presets);
    }
}
BENCHMARK(BM_ListThousandPresets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveWith999NamesTaken(benchmark::State& state) {
    const auto& folder = folderWithNamesTaken();
    const auto chunk = stateChunk(42);
    for (auto _ : state) {
        std::string error;
        if (!corvandell::presets::writePreset(kPresetFormat, folder, "Busy", chunk, error)) {
            state.SkipWithError(error.c_str());
        }
    }
    // Checked after the loop: the save has to land on the one free candidate name.
    if (!std::filesystem::exists(folder / "Busy-999.ompreset"))
        state.SkipWithError("saved to the wrong file");
}
BENCHMARK(BM_SaveWith999NamesTaken)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's mean real time for the summary.
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ombrithal::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root(), ignored);
    // The "/real_time" suffix is the name the library reports for benchmarks registered with
    // UseRealTime; the folder is already removed, as the reporter keeps only timings.
    reporter.printAgainstTarget("BM_ListThousandPresets/real_time", "list a folder of 1000 presets", kTargetMs);
    reporter.printAgainstTarget("BM_SaveWith999NamesTaken/real_time", "save with 999 candidate names taken",
                                kTargetMs);
    return 0;
}
