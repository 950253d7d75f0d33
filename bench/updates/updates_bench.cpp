// The update check's work on the main thread (reading both files when the plug-in opens or checking is
// switched) and how soon a waiting worker lets a closing plug-in go.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/summary_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "updates/update_check.hpp"
#include "updates/update_worker.hpp"

namespace {

using corvandell::updates::UpdateCheck;
using corvandell::updates::UpdateWorker;

constexpr double kReloadTargetMs = 5.0;
constexpr double kStopTargetMs = 10.0;

const std::filesystem::path& root() { return ombrithal::bench::temporaryFolder(); }

// A record as large as a reader takes: a feed announcing a newer version, padded with a long list of numbers.
std::unique_ptr<UpdateCheck> checkWithTheLargestRecord() {
    std::string feed = R"({"ombrithal":{"version":"1.2.0","page":"/ombrithal"},"history":[)";
    while (UpdateCheck::recordText({1700000000, feed + ",1.25e3]}"}).size() < 65536 - 8) feed += "1.25e3,";
    feed += "1.25e3]}";
    corvandell::updates::Config config;
    config.product = "ombrithal";
    config.version = "1.1.0";
    config.directory = root();
    config.networkAllowed = [] { return false; };
    auto check = std::make_unique<UpdateCheck>(config);
    if (!check->writeRecord({1700000000, feed})) std::abort();
    return check;
}

void BM_ReloadTheLargestRecord(benchmark::State& state) {
    const auto check = checkWithTheLargestRecord();
    for (auto _ : state) {
        check->reload();
        if (!check->notice()) state.SkipWithError("the notice was not read");
    }
}
BENCHMARK(BM_ReloadTheLargestRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start, then stop while the thread waits for its first pass: what closing a fresh plug-in waits for.
void BM_StopAWaitingWorker(benchmark::State& state) {
    int steps = 0;
    for (auto _ : state) {
        UpdateWorker worker;
        worker.start([&] { ++steps; });
        worker.stop();
    }
    if (steps != 0) state.SkipWithError("a step ran");
}
BENCHMARK(BM_StopAWaitingWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The folder given here, not the environment's.
    ::unsetenv(corvandell::updates::kFolderVariable);
    benchmark::Initialize(&argc, argv);
    ombrithal::bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root(), ignored);
    reporter.printAgainstTarget("BM_ReloadTheLargestRecord/real_time", "reload with a 64 KiB record",
                                kReloadTargetMs);
    reporter.printAgainstTarget("BM_StopAWaitingWorker/real_time", "start and stop a waiting worker",
                                kStopTargetMs);
    return 0;
}
