/*
 * Assembles the dashboard's figures: a range key becomes a date range, then each part is asked of
 * a DashboardSource, whose default here forwards every part to the analytics functions over the
 * loaded data. The chart, ranking and breakdown follow the chosen range, while the month
 * comparison always sets the current month against the last one and the draw plan covers the
 * fiscal year to date. Product names and the order count come from the loaded data whatever the
 * source.
 */
#include "core/calc/dashboard.h"

#include <algorithm>
#include <unordered_map>

#include "core/calc/errors.h"

namespace velmora::calc {

namespace {

// The count excludes today, so 6 gives the seven days ending today.
DateRange daysBack(CivilDate today, int days) { return {formatIsoDate(addDays(today, -days)), formatIsoDate(today)}; }

// Starts on the first of the month `months` before the current one, so 2 gives the current month
// and the two before it.
DateRange monthsBack(CivilDate today, int months) {
    return {formatIsoDate(addMonths({today.year, today.month, 1}, -months)), formatIsoDate(today)};
}

std::vector<ChartPoint> chartPoints(const std::vector<TimeSeriesPoint>& series) {
    std::vector<ChartPoint> points;
    points.reserve(series.size());
    for (const auto& point : series) {
        // "yyyy-MM-dd" gives "MM-dd", "yyyy-MM" gives "MM".
        const std::string label = point.label.size() > 5 ? point.label.substr(5) : point.label;
        points.push_back({label, point.revenue, point.expense, point.profit});
    }
    return points;
}

std::vector<RankedProduct> topProducts(const LoadedData& data, const std::vector<ProductProfitRow>& rows,
                                       std::string_view metric) {
    const auto sorted = sortRowsBy(rows, metric);
    std::unordered_map<Id, const Product*> products;
    // Products are indexed by id for the name lookup; with a repeated id, emplace keeps the first.
    for (const auto& product : data.products) products.emplace(product.id, &product);

    std::vector<RankedProduct> ranked;
    // At most kRankingShown rows, in the order sortRowsBy gives for the metric.
    for (std::size_t i = 0; i < sorted.size() && i < kRankingShown; ++i) {
        const auto found = products.find(sorted[i].productId);
        ranked.push_back({sorted[i], found != products.end() ? found->second->name
                                                             : "商品 #" + std::to_string(sorted[i].productId)});
    }
    return ranked;
}

class LoadedDataSource final : public DashboardSource {
public:
    // Keeps a reference, so it must not outlive data.
    explicit LoadedDataSource(const LoadedData& data) : data_(data) {}

    ProfitSummary periodStats(const DateRange& range) override { return computePeriodStats(data_, range); }
    std::vector<TimeSeriesPoint> timeSeries(const DateRange& range, TimeGranularity granularity) override {
        return computeTimeSeries(data_, range, granularity);
    }
    std::vector<ProductProfitRow> productRanking(const DateRange& range) override {
        return productProfitRanking(data_, range);
    }
    std::vector<ExpenseBreakdownRow> expenseBreakdown(const DateRange& range) override {
        return computeExpenseBreakdown(data_, range);
    }
    DrawPlan drawPlan(const DateRange& range, Yen monthlyPlan) override {
        return drawPlanReport(data_, range, monthlyPlan);
    }

private:
    const LoadedData& data_;
};

}  // namespace

DateRange dashboardRange(std::string_view key, CivilDate today) {
    // Checked in turn; any other key, the empty one included, throws.
    if (key == "7d") return daysBack(today, 6);
    if (key == "30d") return daysBack(today, 29);
    if (key == "3m") return monthsBack(today, 2);
    if (key == "6m") return monthsBack(today, 5);
    if (key == "1y") return monthsBack(today, 11);
    if (key == "all") return resolvePeriod("all", {}, today);
    throw AnalyticsInputError("期間の指定が不明です: " + std::string(key));
}

DashboardFigures computeDashboard(const LoadedData& data, DashboardSource& source, const DashboardRequest& request,
                                  CivilDate today) {
    DashboardFigures figures;
    figures.range = dashboardRange(request.rangeKey, today);
    // Only the day ranges are charted by day; the month ranges and "all" by month.
    const bool byDay = request.rangeKey == "7d" || request.rangeKey == "30d";

    figures.orderCount = data.orders.size();
    figures.stats = source.periodStats(figures.range);
    figures.month = compareMonths(source.periodStats(resolvePeriod("month", {}, today)),
                                  source.periodStats(resolvePeriod("lastMonth", {}, today)));
    figures.chart =
        chartPoints(source.timeSeries(figures.range, byDay ? TimeGranularity::Day : TimeGranularity::Month));
    figures.ranking = topProducts(data, source.productRanking(figures.range), request.rankingMetric);
    figures.breakdown = source.expenseBreakdown(figures.range);
    for (const auto& row : figures.breakdown) figures.breakdownTotal += row.amount;

    // The draw plan's range comes from the fiscal start month, not the chart range; only its row
    // count and summary are kept.
    const auto draws = source.drawPlan(fiscalYearToDate(request.fiscalStartMonth, today), request.monthlyDrawPlan);
    figures.drawRowCount = draws.rows.size();
    figures.drawSummary = draws.summary;
    return figures;
}

DashboardFigures computeDashboard(const LoadedData& data, const DashboardRequest& request, CivilDate today) {
    // A source over the loaded data that lives only for this call.
    LoadedDataSource source(data);
    return computeDashboard(data, source, request, today);
}

}  // namespace velmora::calc
