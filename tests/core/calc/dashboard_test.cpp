/*
 * Tests dashboardRange's start and end for each range key, and computeDashboard on small
 * hand-built shops. These cover empty data, a cancelled order, the top-eight ranking and its ties,
 * chart labels by day and by month, the expense breakdown, and the draw report over the fiscal
 * year. All of it is judged from a fixed today.
 */
#include "core/calc/dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/calc/errors.h"
#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::expense;
using testing::line;
using testing::order;

TEST(DashboardRange, DaysEndTodayMonthsStartOnTheFirstOfTheMonthCountedBack) {
    struct Case {
        CivilDate today;
        const char* key;
        const char* start;
        const char* end;
    };
    // 7d from 2024-03-05 covers 28 and 29 February plus 1–5 March, which is seven days. 30d covers
    // 5–29 February (25 days) plus 5 March days. 3m from 30 April starts on 1 February, two months
    // before today's month.
    const Case cases[] = {
        {{2024, 4, 30}, "3m", "2024-02-01", "2024-04-30"}, {{2024, 4, 30}, "6m", "2023-11-01", "2024-04-30"},
        {{2024, 5, 31}, "1y", "2023-06-01", "2024-05-31"}, {{2024, 5, 31}, "3m", "2024-03-01", "2024-05-31"},
        {{2024, 3, 5}, "7d", "2024-02-28", "2024-03-05"},  // 29 February inside
        {{2024, 3, 5}, "30d", "2024-02-05", "2024-03-05"}, {{2024, 1, 15}, "1y", "2023-02-01", "2024-01-15"},
        {{2024, 3, 5}, "all", "0000-01-01", "9999-12-31"},
    };
    for (const auto& c : cases) {
        const DateRange range = dashboardRange(c.key, c.today);
        EXPECT_EQ(range.start, c.start) << c.key;
        EXPECT_EQ(range.end, c.end) << c.key;
    }
    // An unknown range key throws instead of falling back to a default.
    EXPECT_THROW(dashboardRange("2w", {2024, 3, 5}), AnalyticsInputError);
}

Product named(Id id, std::string name) {
    Product p;
    p.id = id;
    p.name = std::move(name);
    return p;
}

const CivilDate kToday{2024, 5, 20};

TEST(Dashboard, EmptyDataGivesZerosAndEmptyLists) {
    const LoadedData data;
    // The fiscal start month and the draw plan are left at their defaults.
    const auto figures = computeDashboard(data, {.rangeKey = "30d", .rankingMetric = "netProfit"}, kToday);
    EXPECT_EQ(figures.orderCount, 0u);
    EXPECT_EQ(figures.stats.totalRevenue, 0);
    // With nothing in either month, the comparison has no percentage rather than a zero.
    EXPECT_FALSE(figures.month.revenue.diffPct.has_value());
    EXPECT_TRUE(figures.chart.empty());
    EXPECT_TRUE(figures.ranking.empty());
    EXPECT_TRUE(figures.breakdown.empty());
    EXPECT_EQ(figures.drawRowCount, 0u);
}

TEST(Dashboard, CancelledOrderCountsInTheOrderCountOnly) {
    LoadedData data;
    data.products = {named(1, "トート")};
    data.unitCosts = {{1, 400}};
    data.orders = {order({.date = "2024-05-18", .items = {line(1, 2, 1000)}, .shippingIncome = 300})};
    const auto without = computeDashboard(data, {.rangeKey = "7d", .rankingMetric = "revenue"}, kToday);

    // The cancelled order is worth 45,000 and is discounted; only the order count may show it.
    data.orders = {order({.date = "2024-05-19", .items = {line(1, 9, 5000)}, .status = "cancelled", .discount = 70}),
                   order({.date = "2024-05-18", .items = {line(1, 2, 1000)}, .shippingIncome = 300})};
    const auto with = computeDashboard(data, {.rangeKey = "7d", .rankingMetric = "revenue"}, kToday);

    EXPECT_EQ(without.orderCount, 1u);
    EXPECT_EQ(with.orderCount, 2u);
    // 2 × 1,000 plus 300 shipping gives 2,300, so shipping income counts as revenue.
    EXPECT_EQ(with.stats.totalRevenue, 2300);
    EXPECT_EQ(with.stats.netProfit, without.stats.netProfit);
    EXPECT_EQ(with.month.revenue.value, without.month.revenue.value);
    ASSERT_EQ(with.ranking.size(), 1u);
    EXPECT_EQ(with.ranking[0].figures.quantity, 2);
    ASSERT_EQ(with.chart.size(), without.chart.size());
    for (std::size_t i = 0; i < with.chart.size(); ++i) EXPECT_EQ(with.chart[i].revenue, without.chart[i].revenue);
}

TEST(Dashboard, RankingShowsTheFirstEightByTheMeasureEqualValuesByRevenue) {
    LoadedData data;
    // Products 1..10 each sell one piece at 1,000 x id. Product 4 costs 1,000 a piece, so 3 and 4
    // both make 3,000; 4 has the larger revenue and stands first though 3 sold first.
    for (Id id = 1; id <= 9; ++id) data.products.push_back(named(id, "商品" + std::to_string(id)));
    for (Id id = 1; id <= 10; ++id) {
        data.orders.push_back(order({.date = "2024-05-10", .items = {line(id, 1, 1000 * id)}}));
    }
    // Only product 4 has a unit cost, so every other profit equals its revenue; products 1 and 2
    // fall off the end.
    data.unitCosts = {{4, 1000}};
    const auto ids = [](const DashboardFigures& figures) {
        std::vector<Id> result;
        for (const auto& row : figures.ranking) result.push_back(row.figures.productId);
        return result;
    };

    const auto byProfit = computeDashboard(data, {.rangeKey = "all", .rankingMetric = "netProfit"}, kToday);
    EXPECT_EQ(ids(byProfit), (std::vector<Id>{10, 9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(byProfit.ranking[6].figures.netProfit, byProfit.ranking[7].figures.netProfit);
    // Product 10 is missing from the product list, so its name is made from its id.
    EXPECT_EQ(byProfit.ranking[0].name, "商品 #10");  // not among the loaded products
    EXPECT_EQ(byProfit.ranking[1].name, "商品9");

    // Every product sold one piece: the quantity ranking is the revenue order.
    const auto byQuantity = computeDashboard(data, {.rangeKey = "all", .rankingMetric = "quantity"}, kToday);
    EXPECT_EQ(ids(byQuantity), (std::vector<Id>{10, 9, 8, 7, 6, 5, 4, 3}));

    // An unknown ranking measure throws.
    EXPECT_THROW(computeDashboard(data, {.rangeKey = "all", .rankingMetric = "name"}, kToday), AnalyticsInputError);
}

TEST(Dashboard, ChartLabelsAreMonthAndDayForDayRangesTheMonthOtherwise) {
    LoadedData data;
    data.orders = {order({.date = "2024-05-15", .items = {line(1, 1, 1000)}}),
                   order({.date = "2023-05-02", .items = {line(1, 1, 700)}})};
    data.expenses = {expense({.date = "2024-05-14", .amount = 200, .categoryName = "広告"})};

    const auto days = computeDashboard(data, {.rangeKey = "7d", .rankingMetric = "netProfit"}, kToday);
    ASSERT_FALSE(days.chart.empty());
    // Each day label has five characters, as in "05-15".
    for (const auto& point : days.chart) EXPECT_EQ(point.label.size(), 5u) << point.label;
    const auto fifteenth =
        std::find_if(days.chart.begin(), days.chart.end(), [](const ChartPoint& p) { return p.label == "05-15"; });
    ASSERT_NE(fifteenth, days.chart.end());
    EXPECT_EQ(fifteenth->revenue, 1000);

    const auto months = computeDashboard(data, {.rangeKey = "all", .rankingMetric = "netProfit"}, kToday);
    // The all range gives one point per month, oldest first. May 2023 and May 2024 are both
    // labelled "05", and May 2024's profit is 1,000 - 200 = 800.
    ASSERT_EQ(months.chart.size(), 2u);
    EXPECT_EQ(months.chart[0].label, "05");
    EXPECT_EQ(months.chart[0].revenue, 700);
    EXPECT_EQ(months.chart[1].label, "05");
    EXPECT_EQ(months.chart[1].revenue, 1000);
    EXPECT_EQ(months.chart[1].expense, 200);
    EXPECT_EQ(months.chart[1].profit, 800);
}

TEST(Dashboard, BreakdownKeepsEveryCategoryWithItsTotal) {
    LoadedData data;
    // Nine categories of 999 down to 991 come to 9,000 - 45 = 8,955. The smallest, 費目9, comes
    // last, and the older 5,000 lies outside the 30 days.
    for (int i = 1; i <= 9; ++i) {
        data.expenses.push_back(
            expense({.date = "2024-05-10", .amount = 1000 - i, .categoryName = "費目" + std::to_string(i)}));
    }
    data.expenses.push_back(expense({.date = "2023-01-10", .amount = 5000, .categoryName = "費目1"}));  // outside 30d
    const auto figures = computeDashboard(data, {.rangeKey = "30d", .rankingMetric = "netProfit"}, kToday);
    ASSERT_EQ(figures.breakdown.size(), 9u);
    EXPECT_EQ(figures.breakdown[8].categoryName, "費目9");
    EXPECT_EQ(figures.breakdownTotal, 9000 - 45);
    EXPECT_EQ(figures.stats.otherExpenses, figures.breakdownTotal);
}

TEST(Dashboard, DrawReportCoversTheFiscalYearWhateverTheRange) {
    LoadedData data;
    data.orders = {order({.date = "2024-04-10", .items = {line(1, 1, 50'000)}}),
                   order({.date = "2024-03-10", .items = {line(1, 1, 90'000)}})};
    data.draws = {testing::draw("2024-05-01", "draw", 20'000)};
    // With the fiscal year starting in April and today 20 May 2024, the report spans April and
    // May. The 7-day range holds no order at all.
    const auto figures = computeDashboard(
        data, {.rangeKey = "7d", .rankingMetric = "netProfit", .fiscalStartMonth = 4, .monthlyDrawPlan = 30'000},
        kToday);
    EXPECT_EQ(figures.stats.totalRevenue, 0);
    EXPECT_EQ(figures.drawRowCount, 2u);  // April and May; March is in the previous fiscal year
    EXPECT_EQ(figures.drawSummary.totalProfit, 50'000);
    EXPECT_EQ(figures.drawSummary.totalDraw, 20'000);
    // April's 50,000 profit less the 20,000 drawn leaves 30,000.
    EXPECT_EQ(figures.drawSummary.balance, 30'000);
    EXPECT_EQ(figures.drawSummary.planMonthly, 30'000);
}

}  // namespace
}  // namespace velmora::calc
