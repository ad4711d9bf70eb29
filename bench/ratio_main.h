#pragma once

// The main of a benchmark that prints ratios after its table: the data is made first, outside
// every timing, then the benchmarks run through the reporter, which prints its ratios last.

#include <benchmark/benchmark.h>

namespace velmora::bench {

template <class Reporter, class Prepare>
int runWithRatios(int argc, char** argv, Prepare prepare) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    prepare();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velmora::bench
