#pragma once

#include <string_view>

#include "core/api/command_registry.h"
#include "core/data/data_store.h"
#include "core/data/records.h"
#include "core/data/repository.h"

namespace velmora::api {

// Registers the figures the screens show, computed from the data store's loaded state at the
// moment of the call ("today" is the machine's local date then):
//   "analytics.periodPresets" {}                      -> [{key, label}] in display order
//   "analytics.resolvePeriod" {period, custom?}       -> {start, end}
//   "analytics.fiscalYearToDate" {}                   -> {start, end} (fiscal start month from the settings)
//   "analytics.periodStats" {period, custom?}         -> ProfitSummary
//   "analytics.productProfitRanking" {period, custom?, sortBy?, ascending?}
//                                                     -> [ProductProfitRow] (unsorted without sortBy)
//   "analytics.timeSeries" {period, custom?, granularity: "day"|"month", productId?}
//                                                     -> [TimeSeriesPoint]
//   "analytics.expenseBreakdown" {period, custom?}    -> [ExpenseBreakdownRow]
//   "analytics.monthOverMonth" {}                     -> MonthComparison
//   "analytics.productDetailMetrics" {productId}      -> ProductDetailMetrics + perPieceShare, or null;
//                                                        each lot also carries totalCost and pieceCost
//   "analytics.monthlySummary" {period, custom?}      -> [MonthlySummaryRow]
//   "analytics.drawPlan" {}                           -> {range, monthlyPlan, rows, summary} over the
//                                                        fiscal year to date
// A period is a key of the presets; custom = {start?, end?} ("yyyy-MM-dd") bounds "custom". An
// unknown key or an impossible date is refused with the calculations' own message.
// "analytics.dashboard" {range, metric} answers from figures kept by date, which follow the
// store's changes: the commands listen to `store` for as long as it lives.
void registerAnalyticsCommands(CommandRegistry& registry, data::DataStore& store, data::Repository& repository);

// The shared setting "draw_plan_monthly" as whole yen: a finite number above 0 cut towards zero,
// anything else (missing, empty, not a number, 0 or less) 0, meaning no plan.
Yen monthlyDrawPlan(const SharedSettings& settings);

}  // namespace velmora::api
