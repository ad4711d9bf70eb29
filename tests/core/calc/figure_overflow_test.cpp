// Rows stored before amounts were bounded (or brought in by sync or a restore) can still hold
// amounts near the 64-bit limit: every figure summed or multiplied from them is exact or refused,
// never wrapped into a wrong figure.

#include <gtest/gtest.h>

#include <functional>

#include "core/calc/break_even.h"
#include "core/calc/draw_balance.h"
#include "core/calc/profit.h"
#include "core/calc/stock.h"
#include "core/calc/time_series.h"
#include "core/calc/unit_cost.h"
#include "core/primitives/arithmetic.h"
#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::draw;
using testing::expense;
using testing::line;
using testing::order;

// Two of these add to 2^63, one past the signed 64-bit range, while one alone still fits. Each
// case below therefore overflows only when a calculation combines figures, never while its input
// is being built.
constexpr Yen kHuge = Yen{1} << 62;

// Each case is the smallest input that pushes one calculation past the limit: two huge values
// summed, or a large quantity multiplied by a large price or cost.
TEST(FigureOverflow, EveryCalculationRefusesSumsBeyondTheLimit) {
    const Order twoHugeLines = order({.date = "2025-02-03", .items = {line(1, 1, kHuge), line(1, 1, kHuge)}});
    // One line whose product alone overflows: 1,000,000 pieces at 2^59 each is about 5.8 × 10^23,
    // far past 2^63, though each factor fits.
    const Order oneHugeProduct = order({.date = "2025-02-03", .items = {line(1, 1'000'000, kHuge / 8)}});
    const Expense hugeExpense = expense({.date = "2025-02-03", .amount = kHuge});
    InventoryEntry hugeIn;
    hugeIn.productId = 1;
    hugeIn.type = "in";
    hugeIn.quantity = kHuge;
    BatchCostItem hugeLine;
    hugeLine.amount = kHuge;
    ProductionBatch hugeLot;
    hugeLot.quantity = 1;
    // The lot's two cost lines of 2^62 each sum to 2^63, so the lot total overflows even with a
    // single piece.
    hugeLot.costItems = {hugeLine, hugeLine};
    CostItem hugeItem;
    hugeItem.unitAmount = kHuge;
    const std::vector<CostItem> hugeItems{hugeItem, hugeItem};
    const DateRange range{"2025-01-01", "2025-12-31"};

    // The name is streamed into the failure message, so a calculation that returns a figure
    // instead of throwing is reported by name.
    const struct {
        const char* name;
        std::function<void()> compute;
    } cases[] = {
        {"profit summary revenue", [&] { computeProfitSummary(std::vector{twoHugeLines}, {}, {}); }},
        {"profit summary line amount", [&] { computeProfitSummary(std::vector{oneHugeProduct}, {}, {}); }},
        {"profit summary cost of goods",
         [&] {
             computeProfitSummary(std::vector{twoHugeLines}, {}, {{1, 1}});
         }},
        {"profit summary expenses",
         [&] {
             // Two expenses of 2^62 each overflow the expense total with no order at all.
             computeProfitSummary({}, std::vector{hugeExpense, hugeExpense}, {});
         }},
        {"product profit",
         [&] {
             const ProductProfitLine huge{.productId = 1, .quantity = 1, .unitPrice = kHuge};
             // Two lines of 2^62 revenue each sum past the limit.
             computeProductProfit(std::vector{huge, huge}, 0, 0);
         }},
        {"product cost of goods",
         [&] {
             const ProductProfitLine four{.productId = 1, .quantity = 4, .unitPrice = 1};
             // The second argument is a per-piece cost, so four pieces at 2^62 each make 2^64 of
             // cost of goods.
             computeProductProfit(std::vector{four}, kHuge, 0);
         }},
        {"time series revenue",
         [&] { buildTimeSeries(std::vector{twoHugeLines}, {}, {}, range, TimeGranularity::Month); }},
        {"time series across orders",
         [&] {
             const Order half = order({.date = "2025-02-03", .items = {line(1, 1, kHuge)}});
             // Each order alone holds 2^62 of revenue, which is within range; only adding the two
             // into the same month's bucket overflows.
             buildTimeSeries(std::vector{half, half}, {}, {}, range, TimeGranularity::Month);
         }},
        {"time series expenses",
         [&] {
             // Both expenses fall on the same day, so the day bucket holds 2^63.
             buildTimeSeries({}, std::vector{hugeExpense, hugeExpense}, {}, range, TimeGranularity::Day);
         }},
        {"stock",
         [&] {
             // Two receipts of 2^62 for the same product overflow its stock.
             computeStock(std::vector{hugeIn, hugeIn}, {}, 1);
         }},
        {"stock after sales",
         [&] {
             // A sold figure of -2^62 taken from 2^62 received gives 2^63, so here a subtraction
             // overflows rather than a sum.
             computeStock(std::vector{hugeIn}, {{1, -kHuge}}, 1);
         }},
        {"stock value", [&] { computeStockValue(1'000'000, kHuge); }},
        {"lot cost", [&] { batchTotalCost(hugeLot); }},
        {"unit cost items", [&] { computeUnitCost("per_unit", hugeItems, {}); }},
        {"draw balance",
         [&] {
             const auto rows = std::vector{ProfitRow{"2025-01", kHuge}, ProfitRow{"2025-01", kHuge}};
             // Both rows are for the same month, so combining them overflows.
             buildDrawBalanceRows(rows, {}, 0);
         }},
        {"draws of a month",
         [&] {
             // Two draws in the same month, each 2^62.
             netDrawsByMonth(std::vector{draw("2025-01-02", "draw", kHuge), draw("2025-01-03", "draw", kHuge)});
         }},
        {"break-even units left", [&] { computeBreakEven(kHuge, 1, -kHuge); }},
    };
    // Wrapping each call in std::function lets one loop check every calculation. EXPECT_THROW
    // passes only on FigureOverflowError, so any case that returns a figure, wrapped or not,
    // fails.
    for (const auto& c : cases) EXPECT_THROW(c.compute(), FigureOverflowError) << c.name;
}

}  // namespace
}  // namespace velmora::calc
