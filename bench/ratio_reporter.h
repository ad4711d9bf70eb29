#pragma once

// The console report of a benchmark run followed by each benchmark's time as a multiple of one
// baseline's (the median when run with repetitions), and optionally further tables of chosen
// benchmarks against other baselines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string baseline, std::string baselineLabel)
        : baseline_(std::move(baseline)), label_(std::move(baselineLabel)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                times_[run.run_name.function_name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
            }
        }
    }

    // A further table after the first: `names` as multiples of `baseline`.
    RatioReporter& also(std::string baseline, std::string baselineLabel, std::vector<std::string> names) {
        further_.push_back({std::move(baseline), std::move(baselineLabel), std::move(names)});
        return *this;
    }

    // CPU times, or wall-clock times where the work waits (reads of a database).
    void printRatios(bool realTime = false) const {
        printTable(baseline_, label_, {}, realTime);
        for (const auto& table : further_) printTable(table.baseline, table.label, table.names, realTime);
    }

private:
    struct Table {
        std::string baseline;
        std::string label;
        std::vector<std::string> names;
    };

    // Every benchmark but the baseline when `names` is empty.
    void printTable(const std::string& baseline, const std::string& label, const std::vector<std::string>& names,
                    bool realTime) const {
        const auto base = times_.find(baseline);
        const auto pick = [realTime](const std::pair<double, double>& t) { return realTime ? t.second : t.first; };
        if (base == times_.end() || pick(base->second) <= 0) return;
        std::printf("\nTime as a multiple of %s (%.1f per iteration, in the table's unit):\n", label.c_str(),
                    pick(base->second));
        for (const auto& [name, time] : times_) {
            const bool listed = names.empty() ? name != baseline : std::find(names.begin(), names.end(), name) != names.end();
            if (listed) std::printf("  %-34s %8.4fx\n", name.c_str(), pick(time) / pick(base->second));
        }
    }

    std::string baseline_;
    std::string label_;
    std::vector<Table> further_;
    std::map<std::string, std::pair<double, double>> times_;
};

// Runs the registered benchmarks after `prepare` (outside every timing) and prints the ratios.
inline int runWithRatios(int argc, char** argv, const std::function<void()>& prepare, RatioReporter reporter,
                         bool realTime = false) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(realTime);
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench
