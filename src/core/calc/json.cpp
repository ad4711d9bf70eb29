/*
 * Defines the JSON conversions declared in json.h through the VELMORA_JSON_WRITER and
 * VELMORA_JSON_READER macros, each given a type followed by the members it covers. DateRange is
 * converted in both directions, CustomRange is only read and the other types are only written.
 * RankedProduct and TimeGranularity are written by hand below.
 */
#include "core/calc/json.h"

#include "core/data/json_fields.h"

namespace velmora::calc {

// Writers and readers are separate macros, so DateRange appears twice and both of its lists must
// name the same fields.
VELMORA_JSON_WRITER(DateRange, start, end)
VELMORA_JSON_READER(DateRange, start, end)
VELMORA_JSON_READER(CustomRange, start, end)
VELMORA_JSON_WRITER(PeriodPreset, key, label)
VELMORA_JSON_WRITER(BatchCostAverage, totalQuantity, totalCost, unitCost)
VELMORA_JSON_WRITER(ProfitSummary, goodsRevenue, discount, shippingIncome, totalRevenue, unitsSold, cogs, grossProfit,
                    otherExpenses, netProfit, grossMarginPct, netMarginPct)
VELMORA_JSON_WRITER(ProductRevenueRow, productId, revenue, quantity)
VELMORA_JSON_WRITER(ProductProfit, productId, quantity, revenue, avgUnitPrice, cogs, grossProfit, allocatedExpenses,
                    netProfit, profitPerUnit, grossMarginPct, netMarginPct)
VELMORA_JSON_WRITER(ProductProfitRow, productId, revenue, quantity, cogs, netProfit, netMarginPct, grossProfit,
                    grossMarginPct)
VELMORA_JSON_WRITER(BreakEven, unitsNeeded, soldUnits, remainingUnits, progressPct, reached)
VELMORA_JSON_WRITER(TimeSeriesPoint, label, date, revenue, expense, cogs, profit)
VELMORA_JSON_WRITER(ProfitRow, month, netProfit)
VELMORA_JSON_WRITER(DrawBalanceRow, month, profit, cumProfit, plan, cumPlan, drawNet, cumDraw, balance, planGap)
VELMORA_JSON_WRITER(DrawBalanceSummary, totalDraw, totalProfit, balance, planGap, planMonthly)
VELMORA_JSON_WRITER(DrawPlan, rows, summary)
VELMORA_JSON_WRITER(ExpenseBreakdownRow, categoryName, amount, pct)
VELMORA_JSON_WRITER(MonthComparison, revenue, expenses, netProfit, margin)
VELMORA_JSON_WRITER(MonthlySummaryRow, month, revenue, expenses, cogs, grossProfit, netProfit)
VELMORA_JSON_WRITER(ProductDetailMetrics, productId, name, sku, price, unitCost, costItems, batches, soldQuantity,
                    revenue, cogs, allocatedExpenses, grossProfit, netProfit, profitPerUnit, grossMarginPct,
                    netMarginPct, breakEven, stock, stockValue, monthlyTrend)
VELMORA_JSON_WRITER(ChartPoint, label, revenue, expense, profit)
VELMORA_JSON_WRITER(DashboardFigures, range, orderCount, stats, month, chart, ranking, breakdown, breakdownTotal,
                    drawRowCount, drawSummary)
VELMORA_JSON_WRITER(StockRow, productId, name, sku, stock, avgUnitCost, stockValue, isActive)

// A ranking row with the product's name beside its figures.
void to_json(nlohmann::json& j, const RankedProduct& v) {
    // The fields of figures are written first and name is then set on the same object, so a
    // figures field called name would be replaced.
    to_json(j, v.figures);
    j["name"] = v.name;
}

// Written as the key text that timeGranularityKey returns, not as a number.
void to_json(nlohmann::json& j, TimeGranularity v) { j = timeGranularityKey(v); }

}  // namespace velmora::calc
