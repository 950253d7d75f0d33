#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ombrithal::bench {

// Prints the usual console report and keeps each benchmark's mean real time, for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> meanMs;
    std::map<std::string, double> meanCpuMs;  // the same runs' CPU time: a loaded machine inflates real time

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.iterations > 0 && !run.error_occurred) {
                meanMs[run.benchmark_name()] =
                    run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
                meanCpuMs[run.benchmark_name()] =
                    run.cpu_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            }
    }

    // "<label>: <mean> ms (target under <target> ms: met|MISSED)", or "<label>: failed" when it did not run.
    void printAgainstTarget(const char* benchmark, const char* label, double targetMs) const {
        const auto found = meanMs.find(benchmark);
        if (found == meanMs.end()) {
            std::printf("%s: failed\n", label);
            return;
        }
        std::printf("%s: %.2f ms (target under %.1f ms: %s)\n", label, found->second, targetMs,
                    found->second < targetMs ? "met" : "MISSED");
    }
};

}  // namespace ombrithal::bench
