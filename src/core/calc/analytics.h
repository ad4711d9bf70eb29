#pragma once

// Figures of a period over the loaded data: what the dashboard, the report screens and the
// exports show. Every call reads the data as it is now; nothing is cached between calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The positions in the order list as held from `begin` to `end` hold every order whose date, cut to its first
// `keyLength` characters, lies between `from` and `through` (both included). An order list held
// in date order gives just those, found by binary search; any other gives all of its orders.
struct HeldSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

HeldSpan heldOrdersWithin(const data::OrderList& orders, std::string_view from, std::string_view through,
                          std::size_t keyLength = std::string_view::npos);

// A shared expense as the products' profits split it.
struct SharedExpense {
    Yen amount = 0;
    std::string method;
    ManualRatios manualRatios;  // only for "manual"
};

SharedExpense sharedExpenseOf(const Expense& expense);

// The profits of the products of `lines` (counted lines summed per product, in order of first
// line), each with its parts of the shared expenses split over all of them.
std::vector<ProductProfit> profitsWithSharedExpenses(std::span<const ProductLineTotals> lines,
                                                     std::span<const SharedExpense> shared,
                                                     const UnitCostTable& unitCosts);

std::vector<ProductProfitRow> rankingRowsOf(std::span<const ProductProfit> profits);

// The category name an expense is shown under: "未分類" without one.
std::string_view expenseCategoryLabel(const Expense& expense);

// Expenses summed by category name, added in order of first appearance: the rows largest amount
// first, equal amounts in that order.
class ExpenseBreakdown {
public:
    void add(std::string_view categoryName, Yen amount);
    std::vector<ExpenseBreakdownRow> rows() const;

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::vector<ExpenseBreakdownRow> rows_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> rowOfName_;
    Yen total_ = 0;
};

MonthComparison compareMonths(const ProfitSummary& current, const ProfitSummary& previous);

// The orders dated inside the range (both ends included), any status, in the data's order (newest
// first), as their positions in the order list as held (data.orders.order(k) makes the record).
std::vector<std::uint32_t> orderPositionsInRange(const LoadedData& data, const DateRange& range);
// Records dated inside the range (both ends included), any status, in the data's order.
std::vector<Expense> expensesInRange(const LoadedData& data, const DateRange& range);

ProfitSummary computePeriodStats(const LoadedData& data, const DateRange& range);

// Per product over the counted orders of the range: goods before discounts and pieces, in the
// order in which the products first occur.
std::vector<ProductRevenueRow> productRevenueAndQuantity(const LoadedData& data, const DateRange& range);

// Each product with counted lines in the range, in the order of its first line: discounts and
// payment fees split over the lines, shared expenses of the range split over the products sold.
std::vector<ProductProfit> profitByProduct(const LoadedData& data, const DateRange& range);

// profitByProduct as ranking rows, unsorted.
std::vector<ProductProfitRow> productProfitRanking(const LoadedData& data, const DateRange& range);

// By day or month. With a product, only its orders (reduced to its lines, each order's whole
// discount and shipping still in its bucket) and the expenses that name it.
std::vector<TimeSeriesPoint> computeTimeSeries(const LoadedData& data, const DateRange& range,
                                               TimeGranularity granularity, std::optional<Id> productId = std::nullopt);

// By category name ("未分類" without one), largest amount first, equal amounts in order of first
// appearance.
std::vector<ExpenseBreakdownRow> computeExpenseBreakdown(const LoadedData& data, const DateRange& range);

// This month to date against the whole previous month.
MonthComparison monthOverMonthStats(const LoadedData& data, CivilDate today = todayLocal());

// None when the loaded products hold no product with this row identifier.
std::optional<ProductDetailMetrics> computeProductDetailMetrics(const LoadedData& data, Id productId);

// Months with a counted order or an expense in the range, oldest first; payment fees left out.
std::vector<MonthlySummaryRow> computeMonthlySummary(const LoadedData& data, const DateRange& range);

DrawPlan drawPlanReport(const LoadedData& data, const DateRange& range, Yen monthlyPlan);

}  // namespace velmora::calc
