// The update check's work on the main thread (reading both files when the plug-in opens or checking is
// switched) and how soon the worker lets a closing plug-in go: while it waits for its next pass, and while
// its fetch waits for a server that never answers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/support/summary_reporter.hpp"
#include "bench/support/temporary_folder.hpp"
#include "tests/updates/instant_timing.hpp"
#include "tests/updates/silent_listener.hpp"
#include "updates/update_check.hpp"
#include "updates/update_worker.hpp"

namespace {

using corvandell::updates::UpdateCheck;
using corvandell::updates::UpdateWorker;

constexpr double kReloadTargetMs = 5.0;
constexpr double kStopTargetMs = 10.0;
constexpr double kStopDuringFetchTargetMs = 100.0;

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

// Stop while the first pass's fetch waits on a loopback port that takes the connection and never answers:
// what closing a plug-in waits for on a network that swallows the request. The argument is the pause in ms
// between the connection and the stop: at 0 the stop meets the request still setting up TLS (the system's
// authorities being read), which it cannot cut short; later it meets the request waiting.
void BM_StopAWorkerWhoseFetchWaits(benchmark::State& state) {
    using Clock = UpdateWorker::Clock;
    ombrithal::testing::SilentListener silent;
    if (silent.port == 0) {
        state.SkipWithError("no loopback port");
        return;
    }
    corvandell::updates::Config config;
    config.product = "ombrithal";
    config.version = "1.1.0";
    config.directory = root() / "silent";
    config.feedUrl = silent.at("https", "/updates.json");
    long long now = 1700000000;
    config.clock = [&now] { return now += 600; };  // every pass is due
    config.networkAllowed = [] { return true; };
    const auto check = std::make_shared<UpdateCheck>(config);
    for (auto _ : state) {
        UpdateWorker worker;
        worker.timing = ombrithal::testing::instantTiming();  // the first pass at once
        worker.start(corvandell::updates::checkingStep(check, worker.stopToken()));
        if (!silent.awaitConnection()) {
            state.SkipWithError("the fetch never began");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const auto start = Clock::now();
        worker.stop();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        while (silent.connected()) {
        }
    }
}
BENCHMARK(BM_StopAWorkerWhoseFetchWaits)
    ->Arg(0)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    // The folder and feed given here, not the environment's.
    ::unsetenv(corvandell::updates::kFolderVariable);
    ::unsetenv(corvandell::updates::kFeedUrlVariable);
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
    reporter.printAgainstTarget("BM_StopAWorkerWhoseFetchWaits/0/iterations:50/manual_time",
                                "stop a worker whose fetch has just reached a silent server",
                                kStopDuringFetchTargetMs);
    reporter.printAgainstTarget("BM_StopAWorkerWhoseFetchWaits/50/iterations:50/manual_time",
                                "stop a worker whose fetch waits for a silent server",
                                kStopDuringFetchTargetMs);
    return 0;
}
