#pragma once

// Figures of a period over the loaded data: what the dashboard, the report screens and the
// exports show. Every call reads the data as it is now; nothing is cached between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/calc/allocation.h"
#include "core/calc/break_even.h"
#include "core/calc/date_range.h"
#include "core/calc/dates.h"
#include "core/calc/draw_balance.h"
#include "core/calc/loaded_data.h"
#include "core/calc/profit.h"
#include "core/calc/ranking.h"
#include "core/calc/time_series.h"

namespace velmora::calc {

struct ExpenseBreakdownRow {
  std::string categoryName;
  Yen amount = 0;
  double pct = 0;  // share of the period's expenses, unrounded
};

// A figure of this month and its change against last month in percent of the previous value's
// magnitude; none when the previous value is 0.
template <class T>
struct MetricDiff {
  T value{};
  std::optional<double> diffPct;
};

struct MonthComparison {
  MetricDiff<Yen> revenue;
  MetricDiff<Yen> expenses;
  MetricDiff<Yen> netProfit;
  MetricDiff<double> margin;  // the relative change of the net margin, not points
};

struct MonthlySummaryRow {
  std::string month;  // "yyyy-MM"
  Yen revenue = 0;
  Yen expenses = 0;
  Yen cogs = 0;
  Yen grossProfit = 0;
  Yen netProfit = 0;
};

struct ProductDetailMetrics {
  Id productId = 0;
  std::string name;
  std::string sku;
  Yen price = 0;
  Yen unitCost = 0;
  std::vector<CostItem> costItems;
  std::vector<ProductionBatch> batches;
  std::int64_t soldQuantity = 0;
  Yen revenue = 0;
  Yen cogs = 0;
  Yen allocatedExpenses = 0;
  Yen grossProfit = 0;
  Yen netProfit = 0;
  Yen profitPerUnit = 0;
  double grossMarginPct = 0;
  double netMarginPct = 0;
  BreakEven breakEven;
  std::int64_t stock = 0;
  Yen stockValue = 0;
  std::vector<TimeSeriesPoint> monthlyTrend;
};

struct DrawPlan {
  std::vector<DrawBalanceRow> rows;
  DrawBalanceSummary summary;
};

// Records dated inside the range (both ends included), any status, in the data's order.
std::vector<Order> ordersInRange(const LoadedData& data, const DateRange& range);
std::vector<Expense> expensesInRange(const LoadedData& data, const DateRange& range);

ProfitSummary computePeriodStats(const LoadedData& data, const DateRange& range);

// Per product over the counted orders of the range: goods before discounts and pieces, in the
// order in which the products first occur.
std::vector<ProductRevenueRow> productRevenueAndQuantity(const LoadedData& data,
                                                         const DateRange& range);

// Each product with counted lines in the range, in the order of its first line: discounts and
// payment fees split over the lines, shared expenses of the range split over the products sold.
std::vector<ProductProfit> profitByProduct(const LoadedData& data, const DateRange& range);

// profitByProduct as ranking rows, unsorted.
std::vector<ProductProfitRow> productProfitRanking(const LoadedData& data, const DateRange& range);

// By day or month. With a product, only its orders (reduced to its lines, each order's whole
// discount and shipping still in its bucket) and the expenses that name it.
std::vector<TimeSeriesPoint> computeTimeSeries(const LoadedData& data, const DateRange& range,
                                               TimeGranularity granularity,
                                               std::optional<Id> productId = std::nullopt);

// By category name ("未分類" without one), largest amount first, equal amounts in order of first
// appearance.
std::vector<ExpenseBreakdownRow> computeExpenseBreakdown(const LoadedData& data,
                                                         const DateRange& range);

// This month to date against the whole previous month.
MonthComparison monthOverMonthStats(const LoadedData& data, CivilDate today = todayLocal());

// None when the loaded products hold no product with this row identifier.
std::optional<ProductDetailMetrics> computeProductDetailMetrics(const LoadedData& data,
                                                                Id productId);

// Months with a counted order or an expense in the range, oldest first; payment fees left out.
std::vector<MonthlySummaryRow> computeMonthlySummary(const LoadedData& data,
                                                     const DateRange& range);

DrawPlan drawPlanReport(const LoadedData& data, const DateRange& range, Yen monthlyPlan);

}  // namespace velmora::calc
