/*
 * Declares to_json and from_json overloads inside the calc namespace, where nlohmann::json finds
 * them by argument-dependent lookup. A value of these types can therefore be assigned to a json
 * directly, or appear as a member of another type that is being written.
 */
#pragma once

// Wire form of the calculation results: objects with the camelCase field names; a figure that
// has no value ("none") is written as null.

#include <nlohmann/json.hpp>

#include "core/calc/analytics.h"
#include "core/calc/dashboard.h"
#include "core/calc/period.h"
#include "core/calc/stock.h"

namespace velmora::calc {

void to_json(nlohmann::json& j, const DateRange& v);
void from_json(const nlohmann::json& j, DateRange& v);
void from_json(const nlohmann::json& j, CustomRange& v);
void to_json(nlohmann::json& j, const PeriodPreset& v);
void to_json(nlohmann::json& j, TimeGranularity v);
void to_json(nlohmann::json& j, const BatchCostAverage& v);
void to_json(nlohmann::json& j, const ProfitSummary& v);
void to_json(nlohmann::json& j, const ProductRevenueRow& v);
void to_json(nlohmann::json& j, const ProductProfit& v);
void to_json(nlohmann::json& j, const ProductProfitRow& v);
void to_json(nlohmann::json& j, const BreakEven& v);
void to_json(nlohmann::json& j, const TimeSeriesPoint& v);
void to_json(nlohmann::json& j, const ProfitRow& v);
void to_json(nlohmann::json& j, const DrawBalanceRow& v);
void to_json(nlohmann::json& j, const DrawBalanceSummary& v);
void to_json(nlohmann::json& j, const DrawPlan& v);
void to_json(nlohmann::json& j, const ExpenseBreakdownRow& v);
void to_json(nlohmann::json& j, const MonthComparison& v);
void to_json(nlohmann::json& j, const MonthlySummaryRow& v);
void to_json(nlohmann::json& j, const ProductDetailMetrics& v);
void to_json(nlohmann::json& j, const ChartPoint& v);
void to_json(nlohmann::json& j, const RankedProduct& v);
void to_json(nlohmann::json& j, const DashboardFigures& v);
void to_json(nlohmann::json& j, const StockRow& v);

// Kept in the header so that any MetricDiff<T> can be written, provided T itself converts to json.
template <class T>
void to_json(nlohmann::json& j, const MetricDiff<T>& v) {
    // The diffPct key is always present and holds null when the optional is empty.
    j = {{"value", v.value}, {"diffPct", v.diffPct ? nlohmann::json(*v.diffPct) : nlohmann::json()}};
}

}  // namespace velmora::calc
