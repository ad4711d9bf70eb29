// Period analytics over a large generated data set, each timed against one plain pass that only
// sums quantity * unit price over the same order lines. After the run a table gives each time as
// a multiple of that pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/calc/analytics.h"
#include "core/calc/dates.h"
#include "core/calc/unit_cost.h"
#include "generated_shop.h"
#include "ratio_main.h"

namespace {

using namespace velmora;
using namespace velmora::calc;

const LoadedData& shopData() {
  static const LoadedData loaded = bench::makeShopData();
  return loaded;
}

void BM_PlainPass(benchmark::State& state) {
  for (auto _ : state) {
    Yen sum = 0;
    for (const auto& order : shopData().orders) {
      for (const auto& item : order.items) sum += item.quantity * item.unitPrice;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_computePeriodStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(computePeriodStats(shopData(), allTime()));
}

// The per-product pass of profitByProduct without its splits of discounts, fees and shared
// expenses: shows what those splits cost.
void BM_productRevenueAndQuantity(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(productRevenueAndQuantity(shopData(), allTime()));
}

void BM_profitByProduct(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(profitByProduct(shopData(), allTime()));
}

void BM_computeTimeSeriesByDay(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeTimeSeries(shopData(), allTime(), TimeGranularity::Day));
  }
}

void BM_computeTimeSeriesByMonth(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeTimeSeries(shopData(), allTime(), TimeGranularity::Month));
  }
}

void BM_computeExpenseBreakdown(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(computeExpenseBreakdown(shopData(), allTime()));
}

void BM_computeProductDetailMetrics(benchmark::State& state) {
  const Id productId = shopData().products[shopData().products.size() / 2].id;
  for (auto _ : state) benchmark::DoNotOptimize(computeProductDetailMetrics(shopData(), productId));
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computePeriodStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productRevenueAndQuantity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profitByProduct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeExpenseBreakdown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeProductDetailMetrics)->Unit(benchmark::kMicrosecond);

// Remembers each benchmark's CPU time per iteration (the median when run with repetitions) so
// that the ratios can follow the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }

  void printRatios() const {
    const auto plain = times_.find("BM_PlainPass");
    if (plain == times_.end() || plain->second <= 0) return;
    std::printf("\nTime as a multiple of the plain pass (%.1f us):\n", plain->second);
    for (const auto& [name, time] : times_) {
      if (name != plain->first) std::printf("  %-34s %6.2fx\n", name.c_str(), time / plain->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  return velmora::bench::runWithRatios<RatioReporter>(argc, argv, [] { shopData(); });
}
