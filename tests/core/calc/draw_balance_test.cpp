/*
 * Tests netDrawsByMonth, buildDrawBalanceRows and summarizeDrawBalance. Draws are netted per
 * month, there is one row per month with profit or draws, and each row holds running sums of
 * profit, draws and plan, which the summary totals.
 */
#include "core/calc/draw_balance.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::draw;

TEST(NetDraws, RepaymentsSubtractAndUndatedDrawsAreSkipped) {
    const std::vector<Draw> draws{draw("2024-03-05", "draw", 50'000), draw("2024-03-20", "repay", 80'000),
                                  draw("2024-04-01", "draw", 10'000), draw("", "draw", 99'999)};
    // March nets 50,000 - 80,000 = -30,000, and the undated 99,999 is dropped.
    EXPECT_EQ(netDrawsByMonth(draws), (std::map<std::string, Yen>{{"2024-03", -30'000}, {"2024-04", 10'000}}));
}

TEST(DrawBalance, RunningSumsOverMonthsWithProfitOrDraws) {
    // The profit rows are out of order. "2024-02-xx" adds its 5,000 to February, and the undated 7
    // counts nowhere.
    const std::vector<ProfitRow> profits{{"2024-02", 300'000}, {"2024-01", 100'000}, {"2024-02-xx", 5'000}, {"", 7}};
    const std::vector<Draw> draws{draw("2024-01-10", "draw", 250'000), draw("2024-04-02", "draw", 20'000)};
    const auto rows = buildDrawBalanceRows(profits, draws, 100'000);
    ASSERT_EQ(rows.size(), 3u);  // March has neither, so its plan is not counted
    EXPECT_EQ(rows[0].month, "2024-01");
    EXPECT_EQ(rows[0].profit, 100'000);
    EXPECT_EQ(rows[0].drawNet, 250'000);
    EXPECT_EQ(rows[0].balance, -150'000);
    // The gap is the running plan less the running draws, 100,000 - 250,000; the balance is the
    // running profit less those draws.
    EXPECT_EQ(rows[0].planGap, -150'000);
    EXPECT_EQ(rows[1].month, "2024-02");
    EXPECT_EQ(rows[1].profit, 305'000);
    EXPECT_EQ(rows[1].cumProfit, 405'000);
    EXPECT_EQ(rows[1].cumPlan, 200'000);
    EXPECT_EQ(rows[1].drawNet, 0);
    EXPECT_EQ(rows[1].planGap, -50'000);
    EXPECT_EQ(rows[2].month, "2024-04");
    EXPECT_EQ(rows[2].plan, 100'000);
    EXPECT_EQ(rows[2].cumPlan, 300'000);
    EXPECT_EQ(rows[2].cumDraw, 270'000);
    EXPECT_EQ(rows[2].balance, 135'000);
    // 300,000 planned less 270,000 drawn leaves 30,000; 405,000 profit less the same draws leaves
    // 135,000.
    EXPECT_EQ(rows[2].planGap, 30'000);

    // The summary holds the last row's running figures and the monthly plan.
    const auto summary = summarizeDrawBalance(rows);
    EXPECT_EQ(summary.totalDraw, 270'000);
    EXPECT_EQ(summary.totalProfit, 405'000);
    EXPECT_EQ(summary.balance, 135'000);
    EXPECT_EQ(summary.planGap, 30'000);
    EXPECT_EQ(summary.planMonthly, 100'000);
}

TEST(DrawBalance, NoPlanMeansNoPlanFigures) {
    const std::vector<ProfitRow> profits{{"2024-01", 10}, {"2024-02", 20}};
    const std::vector<Draw> draws{draw("2024-01-10", "draw", 5)};
    // A zero or negative plan zeroes every plan figure.
    for (const Yen plan : {Yen{0}, Yen{-50'000}}) {
        for (const auto& row : buildDrawBalanceRows(profits, draws, plan)) {
            EXPECT_EQ(row.plan, 0);
            EXPECT_EQ(row.cumPlan, 0);
            EXPECT_EQ(row.planGap, 0);
        }
    }
}

TEST(DrawBalance, EmptySummaryIsAllZero) {
    const auto summary = summarizeDrawBalance({});
    EXPECT_EQ(summary.totalDraw, 0);
    EXPECT_EQ(summary.totalProfit, 0);
    EXPECT_EQ(summary.balance, 0);
    EXPECT_EQ(summary.planGap, 0);
    EXPECT_EQ(summary.planMonthly, 0);
    // No profits and no draws give no rows, even with a plan.
    EXPECT_TRUE(buildDrawBalanceRows({}, {}, 100'000).empty());
}

}  // namespace
}  // namespace velmora::calc
