#pragma once

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/api/command_registry.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/platform/platform.h"

namespace velmora::api {

// How far an export has come: {task: "export", step, steps, label}.
using ProgressSink = std::function<void(const nlohmann::json& progress)>;
using SystemClock = std::function<std::chrono::system_clock::time_point()>;

// The exports. Each builds its file from the data store as it is, offers it in the save dialog
// (browser mode: a download) and answers {saved, fileName, error}: a cancel is saved false with
// no error, a failed save carries its message. A file that cannot be built rejects the call
// with the reason. The exports are long work (CommandTable::addLong): they only read the store.
//   "reports.preview" {period, custom?: {start, end}}
//       -> {range, periodLabel, summary: ProfitSummary, rankingCount, breakdownCount, saleLineCount,
//           monthlyCount, recentMonths: [{month, label, revenue, expenses, netProfit}] (last six)}
//   "export.financeWorkbook" {range: {start, end}} | {period, custom?}   "VELMORA-Finance-<start>-<end>.xlsx"
//   "export.profitLossPdf"   {range: {start, end}} | {period, custom?}   "VELMORA-Report-<start>-<end>.pdf"
//   "export.reportPdf"  {reportType, period, custom?}                    "VELMORA-<type>-<start>-<end>.pdf"
//   "export.reportCsv"  {reportType, period, custom?}  sales, expenses or products CSV by report type
//   "export.salesWorkbook"    {period?, channel?, product?, search?}     "sales-<UTC date>.xlsx"
//   "export.expensesWorkbook" {category?, kind?, search?}                "expenses-<UTC date>.xlsx"
// The reports screen's period: for "custom" an empty date stays empty (nothing falls inside);
// elsewhere a "custom" period without dates is today.
void registerExportCommands(CommandRegistry& registry, const data::DataStore& store, data::Repository& repository,
                            platform::Platform& platform, ProgressSink progress,
                            SystemClock clock = std::chrono::system_clock::now);

}  // namespace velmora::api
