#pragma once

// The dashboard's whole set of figures for one chart range, in one answer so that the page draws
// them together.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/calc/analytics.h"
#include "core/calc/period.h"

namespace velmora::calc {

// The chart range of a key ("7d", "30d", "3m", "6m", "1y", "all") as of `today`: day ranges end
// today; month ranges start on the first day of the month counted back from the current one.
// Throws AnalyticsInputError for an unknown key.
DateRange dashboardRange(std::string_view key, CivilDate today = todayLocal());

// Days by "MM-dd", months by "MM": months of different years share a label.
struct ChartPoint {
    std::string label;
    Yen revenue = 0;
    Yen expense = 0;
    Yen profit = 0;
};

struct RankedProduct {
    ProductProfitRow figures;
    std::string name;  // "商品 #{id}" when the product is not loaded
};

struct DashboardFigures {
    DateRange range;
    std::size_t orderCount = 0;  // every loaded order, any status
    ProfitSummary stats;
    MonthComparison month;
    std::vector<ChartPoint> chart;
    std::vector<RankedProduct> ranking;  // the first kRankingShown by the measure
    std::vector<ExpenseBreakdownRow> breakdown;
    Yen breakdownTotal = 0;
    std::size_t drawRowCount = 0;  // months of the fiscal year with a profit or a draw
    DrawBalanceSummary drawSummary;
};

inline constexpr std::size_t kRankingShown = 8;

struct DashboardRequest {
    std::string_view rangeKey;
    std::string_view rankingMetric;  // a numeric field of ProductProfitRow
    int fiscalStartMonth = 1;
    Yen monthlyDrawPlan = 0;
};

// What the figures are assembled from: the loaded data read afresh, or figures kept by date.
// Each part is what the analytics function of its name gives over the loaded data.
class DashboardSource {
public:
    virtual ~DashboardSource() = default;
    virtual ProfitSummary periodStats(const DateRange& range) = 0;
    virtual std::vector<TimeSeriesPoint> timeSeries(const DateRange& range, TimeGranularity granularity) = 0;
    virtual std::vector<ProductProfitRow> productRanking(const DateRange& range) = 0;
    virtual std::vector<ExpenseBreakdownRow> expenseBreakdown(const DateRange& range) = 0;
    virtual DrawPlan drawPlan(const DateRange& range, Yen monthlyPlan) = 0;
};

// Over the loaded data, read afresh.
DashboardFigures computeDashboard(const LoadedData& data, const DashboardRequest& request,
                                  CivilDate today = todayLocal());
// From `source`; `data` gives the order count and the products' names.
DashboardFigures computeDashboard(const LoadedData& data, DashboardSource& source, const DashboardRequest& request,
                                  CivilDate today = todayLocal());

}  // namespace velmora::calc
