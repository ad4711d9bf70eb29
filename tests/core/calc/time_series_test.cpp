/*
 * Checks the inclusive date-range test on ISO texts, including a random check that its fast
 * comparison matches std::string order. It also checks the revenue, expense, cost and profit
 * series built per day or per month. That covers which orders count, how a range's edge months
 * widen to whole months, and where an order's discount and shipping go, both unfiltered and when
 * filtering by product.
 */
#include "core/calc/time_series.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "core/calc/analytics.h"
#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::expense;
using testing::line;
using testing::order;

TEST(DateRangeTest, InclusiveTextComparison) {
    EXPECT_TRUE(isDateInRange("2024-05-01", allTime()));
    const DateRange march{"2024-03-01", "2024-03-31"};
    EXPECT_TRUE(isDateInRange("2024-03-31", march));
    EXPECT_TRUE(isDateInRange("2024-03-01", march));
    EXPECT_FALSE(isDateInRange("2024-04-01", march));
    EXPECT_FALSE(isDateInRange("2024-02-29", march));
    // A date followed by a time still falls inside, because its text sorts between the two bounds.
    EXPECT_TRUE(isDateInRange("2024-03-15T10:00", march));  // text order, as the data holds it
    // An empty date sorts before any start, so it is outside.
    EXPECT_FALSE(isDateInRange("", march));
}

TEST(DateRangeTest, FastComparisonAgreesWithStringOrder) {
    std::mt19937 random(3);
    // The escaped high bytes check that characters past the ASCII range are ordered as std::string
    // orders them.
    const std::string alphabet = "0129-:\x7f\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        // Most strings are 10 characters long, like a date. Every third or fourth round a length
        // from 0 to 11 exercises prefixes and empty texts.
        std::string a(round % 4 ? 10 : random() % 12, ' ');
        std::string b(round % 3 ? 10 : random() % 12, ' ');
        for (auto& c : a) c = alphabet[random() % alphabet.size()];
        for (auto& c : b)
            c = round % 7 ? a.empty() ? '0' : a[random() % a.size()] : alphabet[random() % alphabet.size()];
        if (round % 5 == 0) b = a;
        ASSERT_EQ(textLessOrEqual(a, b), a <= b) << a << " " << b;
    }
}

// Profit is revenue less cost and expense, as the series computes it.
TimeSeriesPoint point(std::string key, Yen revenue, Yen expense, Yen cogs) {
    return {key, key, revenue, expense, cogs, revenue - cogs - expense};
}

// Compares every field of each point and names the first point that differs.
MATCHER_P(Points, expected, "") {
    if (arg.size() != expected.size()) return false;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        const auto &a = arg[i], &e = expected[i];
        if (a.label != e.label || a.date != e.date || a.revenue != e.revenue || a.expense != e.expense ||
            a.cogs != e.cogs || a.profit != e.profit) {
            *result_listener << "point " << i << " is " << a.label << " " << a.revenue << "/" << a.expense << "/"
                             << a.cogs << "/" << a.profit;
            return false;
        }
    }
    return true;
}

TEST(BuildTimeSeries, MonthBucketsCountWholeEdgeMonths) {
    const std::vector<Order> orders{
        order({.date = "2024-04-12", .items = {line(1, 1, 900)}}),   // after the range's end day
        order({.date = "2024-03-02", .items = {line(1, 2, 1000)}}),  // before the range's start day
        order({.date = "2024-02-28", .items = {line(1, 1, 5000)}}),  // outside the months
    };
    // The range starts mid-March and ends mid-April, yet the orders of 2 March and 12 April count
    // because month buckets cover whole months. 28 February lies outside both months. Cost is 2 ×
    // 100 in March and 1 × 100 in April.
    const auto points = buildTimeSeries(orders, {}, {{1, 100}}, {"2024-03-15", "2024-04-10"}, TimeGranularity::Month);
    EXPECT_THAT(points, Points(std::vector{point("2024-03", 2000, 0, 200), point("2024-04", 900, 0, 100)}));
}

TEST(BuildTimeSeries, ByDayOneBucketPerDayOldestFirstNoGaps) {
    const std::vector<Order> orders{
        order({.date = "2024-05-03", .items = {line(1, 1, 100)}}),
        order({.date = "2024-05-01",
               .items = {line(1, 1, 100)},
               .discount = 30,
               .shippingIncome = 500,
               .paymentFee = 77}),
        order({.date = "2024-05-01", .items = {line(2, 2, 100)}, .status = "pending"}),
        order({.date = "2024-05-01", .items = {line(1, 1, 100), line(2, 1, 100)}}),
        order({.date = "2024-05-02", .items = {line(1, 9, 100)}, .status = "cancelled"}),
    };
    const std::vector<Expense> expenses{expense({.date = "2024-05-02", .amount = 40}),
                                        expense({.date = "2024-05-03", .amount = 60})};
    // The points come oldest first even though the first order is dated 05-03. On 05-01 the
    // pending order counts, and cost is 2 pieces of product 1 at 10 = 20. The cancelled order on
    // 05-02 adds nothing.
    const auto points = buildTimeSeries(orders, expenses, {{1, 10}}, allTime(), TimeGranularity::Day);
    // 05-01: goods 500, minus 30, plus 500 shipping, the fee ignored; 05-02 holds only an expense.
    EXPECT_THAT(points, Points(std::vector{point("2024-05-01", 970, 0, 20), point("2024-05-02", 0, 40, 0),
                                           point("2024-05-03", 100, 60, 10)}));
}

TEST(BuildTimeSeries, ExpenseOnlyMonthHasNegativeProfit) {
    const std::vector<Expense> expenses{expense({.date = "2024-07-09", .amount = 1200})};
    // A month with only an expense still gets a point.
    const auto points = buildTimeSeries({}, expenses, {}, allTime(), TimeGranularity::Month);
    EXPECT_THAT(points, Points(std::vector{point("2024-07", 0, 1200, 0)}));
    EXPECT_EQ(points[0].profit, -1200);
}

TEST(ComputeTimeSeries, ProductFilterKeepsTheWholeOrderCharges) {
    LoadedData data;
    data.unitCosts = {{1, 10}, {2, 20}};
    data.orders = {
        order(
            {.date = "2024-01-05", .items = {line(1, 1, 100), line(2, 1, 300)}, .discount = 50, .shippingIncome = 200}),
        order({.date = "2024-02-05", .items = {line(1, 1, 100)}, .shippingIncome = 999})};
    // Only January's order holds product 2. Its line of 300, less the whole order's 50 discount,
    // plus the whole 200 of shipping, gives 450; product 1's 100 is left out and cost is 1 × 20.
    // February's order has no product 2, so it drops out along with its 999 of shipping.
    EXPECT_THAT(computeTimeSeries(data, allTime(), TimeGranularity::Month, Id{2}),
                Points(std::vector{point("2024-01", 450, 0, 20)}));
}

TEST(TimeGranularityKeys, ReadAndWrite) {
    EXPECT_EQ(parseTimeGranularity("day"), TimeGranularity::Day);
    EXPECT_EQ(parseTimeGranularity("month"), TimeGranularity::Month);
    // Only "day" and "month" are accepted; "week" gives no value.
    EXPECT_EQ(parseTimeGranularity("week"), std::nullopt);
    EXPECT_EQ(timeGranularityKey(TimeGranularity::Month), "month");
}

}  // namespace
}  // namespace velmora::calc
