#pragma once

// The console report of a benchmark run followed by ratios: for each comparison, the named
// benchmarks' times (or every other benchmark's) as multiples of one baseline's, in CPU time and
// in wall-clock time (the first holds up on a loaded machine, the second counts waits), using
// the median when run with repetitions. The data is made first, outside every timing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

struct Comparison {
    std::string baseline;                 // the benchmark the others are measured against
    std::string label;                    // what the baseline is, for the heading
    std::vector<std::string> benchmarks;  // empty: every other benchmark of the run
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Comparison> comparisons) : comparisons_(std::move(comparisons)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                times_[run.run_name.function_name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
            }
        }
    }

    void printRatios() const {
        for (const auto& comparison : comparisons_) {
            const auto base = times_.find(comparison.baseline);
            if (base == times_.end() || base->second.first <= 0 || base->second.second <= 0) continue;
            std::printf("\nTime as a multiple of %s (%.1f CPU, %.1f wall per iteration, in the table's unit):\n",
                        comparison.label.c_str(), base->second.first, base->second.second);
            for (const auto& [name, time] : times_) {
                const auto& named = comparison.benchmarks;
                const bool wanted = named.empty() ? name != comparison.baseline
                                                  : std::find(named.begin(), named.end(), name) != named.end();
                if (wanted) {
                    std::printf("  %-36s %7.2fx CPU %7.2fx wall\n", name.c_str(), time.first / base->second.first,
                                time.second / base->second.second);
                }
            }
        }
    }

private:
    std::vector<Comparison> comparisons_;
    std::map<std::string, std::pair<double, double>> times_;
};

// Runs the registered benchmarks after `prepare` (outside every timing), prints the ratios and
// then whatever `after` adds.
inline int runWithRatios(int argc, char** argv, const std::function<void()>& prepare,
                         std::vector<Comparison> comparisons, const std::function<void()>& after = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    if (after) after();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench
