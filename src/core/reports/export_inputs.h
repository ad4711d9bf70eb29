#pragma once

// What the exports are made of, gathered from the data store's loaded state and the period
// analytics. Everything that reads the store's lists for an export lives here.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calc/analytics.h"
#include "core/calc/date_range.h"
#include "core/data/records.h"
#include "core/data/store_data.h"
#include "core/platform/platform.h"
#include "core/reports/csv_writer.h"
#include "core/reports/pdf_report.h"
#include "core/reports/workbooks.h"

namespace velmora::reports {

// "全期間" for a range from "0000-01-01"; otherwise both dates as "yyyy年M月d日" around " 〜 ".
std::string formatPeriodLabel(const calc::DateRange& range);

// Today's date in UTC, "yyyy-MM-dd".
std::string todayUtcDate(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The trend of a period: by day for the keys "today", "month" and "lastMonth", else by month
// (a range given without a key is by month).
std::vector<calc::TimeSeriesPoint> seriesForPeriod(const data::StoreData& data,
                                                   std::optional<std::string_view> periodKey,
                                                   const calc::DateRange& range);

// The lines, expenses and orders dated inside the range (any status), in store order.
std::vector<SaleLine> saleLinesInRange(const data::StoreData& data, const calc::DateRange& range);

FinanceWorkbookInput financeWorkbookInput(const data::StoreData& data, const calc::DateRange& range,
                                          std::string companyName, std::string periodLabel);

// The profit and loss report of the range: six tiles, every ranking row and every expense
// category (each table folding what the page cannot hold into one row of their sums) and the
// last 24 points of the series.
PdfReportInput profitLossReportInput(const data::StoreData& data, const calc::DateRange& range,
                                     const std::vector<calc::TimeSeriesPoint>& series);

// The note of the monthly report: this month's revenue against last month's, signed, or "—"
// when last month had none.
std::string monthOverMonthNote(const calc::MonthComparison& comparison);

// The logo file named in the settings; none when no logo is set, when the path lies outside the
// configuration folder, or when it cannot be read.
std::optional<platform::Bytes> loadLogoBytes(platform::Platform& platform, const AppSettings& settings);

// Every product with its unit cost (0 when none), for the products CSV.
std::vector<ProductCsvRow> productCsvRows(const data::StoreData& data);

}  // namespace velmora::reports
