/*
 * Checks the shop-wide profit summary and one product's profit figures. It covers which order
 * statuses count, how discount, shipping and fees enter, how per-piece figures are rounded, and
 * how empty or revenue-free input avoids a division by zero.
 */
#include "core/calc/profit.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::expense;
using testing::line;
using testing::order;

TEST(ProfitSummary, CountsOrdersOnceAndLeavesFeesOut) {
    const std::vector<Order> orders{
        order({.date = "2024-05-01",
               .items = {line(1, 2, 1000), line(2, 1, 500)},
               .status = "paid",
               .discount = 300,
               .shippingIncome = 500,
               .paymentFee = 90}),
        order({.date = "2024-05-02", .items = {line(1, 1, 1000)}, .status = "pending"}),
        order({.date = "2024-05-03",
               .items = {line(1, 5, 1000)},
               .status = "refunded",
               .discount = 50,
               .shippingIncome = 70,
               .paymentFee = 10}),
        order({.date = "2024-05-04", .items = {line(2, 3, 500)}, .status = "cancelled"}),
    };
    const std::vector<Expense> expenses{
        expense({.date = "2024-05-01", .amount = 400}),
        expense({.date = "2024-05-09", .amount = 600, .isCommon = true, .allocationMethod = "revenue"})};
    // Goods revenue of 3500 is the paid order's 2000 + 500 plus the pending order's 1000; the
    // refunded and cancelled orders add nothing. Total revenue is 3500 - 300 + 500 = 3700. Units
    // are 2 + 1 + 1 = 4. Cost is 3 pieces of product 1 at 300 = 900. The paid order's 90 fee
    // appears nowhere.
    const auto summary = computeProfitSummary(orders, expenses, {{1, 300}});  // product 2 has no cost
    EXPECT_EQ(summary.goodsRevenue, 3500);
    EXPECT_EQ(summary.discount, 300);
    EXPECT_EQ(summary.shippingIncome, 500);
    EXPECT_EQ(summary.totalRevenue, 3700);
    EXPECT_EQ(summary.unitsSold, 4);
    EXPECT_EQ(summary.cogs, 900);
    EXPECT_EQ(summary.grossProfit, 2800);
    EXPECT_EQ(summary.otherExpenses, 1000);  // the shared expense in full
    EXPECT_EQ(summary.netProfit, 1800);
    EXPECT_DOUBLE_EQ(summary.grossMarginPct, 2800.0 / 3700 * 100);
    EXPECT_DOUBLE_EQ(summary.netMarginPct, 1800.0 / 3700 * 100);
}

TEST(ProfitSummary, NoRevenueMeansZeroMargins) {
    const std::vector<Expense> expenses{expense({.date = "2024-05-01", .amount = 400})};
    const auto summary = computeProfitSummary({}, expenses, {});
    EXPECT_EQ(summary.netProfit, -400);
    // Expenses without orders give a loss, and margins over zero revenue are 0 rather than a
    // division by zero.
    EXPECT_EQ(summary.grossMarginPct, 0.0);
    EXPECT_EQ(summary.netMarginPct, 0.0);
}

TEST(ProductProfit, FromLinesWithDiscountAndFeeShares) {
    // The fourth field is taken off revenue and the fifth is added to allocated expenses. Revenue
    // is 2 × 1000 - 100 + 1500 = 3400, cost is 3 × 400 = 1200, and expenses are 150 + 30 + 20 =
    // 200.
    const std::vector<ProductProfitLine> lines{{9, 2, 1000, 100, 30}, {9, 1, 1500, 0, 20}};
    const auto profit = computeProductProfit(lines, 400, 150);
    EXPECT_EQ(profit.productId, 9);
    EXPECT_EQ(profit.quantity, 3);
    EXPECT_EQ(profit.revenue, 3400);
    EXPECT_EQ(profit.avgUnitPrice, 1133);  // 1,133.33
    EXPECT_EQ(profit.cogs, 1200);
    EXPECT_EQ(profit.grossProfit, 2200);
    EXPECT_EQ(profit.allocatedExpenses, 200);
    EXPECT_EQ(profit.netProfit, 2000);
    EXPECT_EQ(profit.profitPerUnit, 667);  // 666.67
    EXPECT_DOUBLE_EQ(profit.grossMarginPct, 2200.0 / 3400 * 100);
    EXPECT_DOUBLE_EQ(profit.netMarginPct, 2000.0 / 3400 * 100);
}

TEST(ProductProfit, LossPerPieceRoundsUpwardOnTheHalfOnly) {
    // Net profit -5 over 3 pieces is -1.67 a piece: -2.
    const std::vector<ProductProfitLine> lines{{4, 3, 100, 0, 0}};
    // Revenue 300, no cost and 305 of expenses give a net of -5.
    EXPECT_EQ(computeProductProfit(lines, 0, 305).profitPerUnit, -2);
    // -5 over 2 pieces is -2.5: -2.
    const std::vector<ProductProfitLine> two{{4, 2, 100, 0, 0}};
    EXPECT_EQ(computeProductProfit(two, 0, 205).profitPerUnit, -2);
}

TEST(ProductProfit, EmptyLinesGiveZeros) {
    // With no lines the product id is -1, and the per-piece and margin figures are 0 instead of a
    // division by a zero quantity.
    const auto profit = computeProductProfit({}, 500, 0);
    EXPECT_EQ(profit.productId, -1);
    EXPECT_EQ(profit.quantity, 0);
    EXPECT_EQ(profit.avgUnitPrice, 0);
    EXPECT_EQ(profit.profitPerUnit, 0);
    EXPECT_EQ(profit.netMarginPct, 0.0);
}

}  // namespace
}  // namespace velmora::calc
