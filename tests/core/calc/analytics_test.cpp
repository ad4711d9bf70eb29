/*
 * Tests the shop analytics on one small hand-built shop whose figures can be traced by hand, and
 * on seeded random shops. shopData holds five orders, seven expenses, three stock movements and
 * three draws, each list newest first as the store keeps it. Each test runs one calculation over a
 * date range and checks its yen figures. The random tests check that two routes give the same
 * answer: a list held in date order against a pass over the whole list, and a product's detail
 * against profitByProduct and computeTimeSeries.
 */
#include "core/calc/analytics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "core/calc/json.h"
#include "core/calc/period.h"
#include "fixtures.h"

namespace velmora::calc {
namespace {

using testing::draw;
using testing::expense;
using testing::line;
using testing::order;

constexpr Id kTote = 101;   // per piece: 400 + 200
// 20,001 is the 15,001 and 5,000 of the two lots, over their 100 and 50 pieces; 133.34 keeps 133.
constexpr Id kPouch = 102;  // weighted lots: 20,001 / 150 = 133
constexpr Id kScarf = 103;  // never sold

const DateRange kMay{"2024-05-01", "2024-05-31"};
const DateRange kApril{"2024-04-01", "2024-04-30"};
const DateRange kMarch{"2024-03-01", "2024-03-31"};

// Every product costs 3,000 and gets an SKU built from its id, which the detail test reads back as
// "SKU-101".
Product product(Id id, std::string name, std::string costMethod, Yen breakEvenInitialCost) {
    Product p;
    p.id = id;
    p.name = std::move(name);
    p.sku = "SKU-" + std::to_string(id);
    p.price = 3000;
    p.costMethod = std::move(costMethod);
    p.breakEvenInitialCost = breakEvenInitialCost;
    return p;
}

InventoryEntry movement(Id productId, std::string type, std::int64_t quantity) {
    InventoryEntry entry;
    entry.productId = productId;
    entry.type = std::move(type);
    entry.quantity = quantity;
    return entry;
}

// Whole numbers drawn evenly from [low, high], the same run after run for one seed.
class Picker {
public:
    explicit Picker(std::uint64_t seed) : random_(seed) {}
    // Both ends are inclusive. Each call builds a new distribution over the one engine, so the
    // seed and the sequence of calls alone decide the numbers.
    std::int64_t operator()(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }

private:
    std::mt19937_64 random_;
};

// Lists in the store's order: newest first.
LoadedData shopData() {
    LoadedData data;
    data.products = {product(kTote, "トート", "per_unit", 10'000), product(kPouch, "ポーチ", "weighted", 0),
                     product(kScarf, "スカーフ", "per_unit", 5'000)};
    CostItem canvas;
    canvas.productId = kTote;
    canvas.unitAmount = 400;
    CostItem sewing = canvas;
    sewing.unitAmount = 200;
    data.costItemsByProduct[kTote] = {canvas, sewing};
    ProductionBatch first;
    first.productId = kPouch;
    first.quantity = 100;
    first.costItems = {BatchCostItem{1, 1, "生地", 15'001, 0}};
    ProductionBatch second = first;
    second.quantity = 50;
    second.costItems = {BatchCostItem{2, 2, "生地", 5'000, 0}};
    data.batchesByProduct[kPouch] = {first, second};
    // Unit costs are given as plain figures, and the detail tests expect these same values.
    data.unitCosts = {{kTote, 600}, {kPouch, 133}, {kScarf, 0}};

    // Only the paid 20 May order carries a discount, shipping income and a fee. The refunded and
    // cancelled orders count in no revenue below, while the pending one does.
    data.orders = {
        order({.date = "2024-05-20",
               .items = {line(kTote, 1, 1000), line(kPouch, 1, 3000)},
               .status = "paid",
               .discount = 101,
               .shippingIncome = 500,
               .paymentFee = 99}),
        order({.date = "2024-05-10", .items = {line(kTote, 2, 1500)}, .status = "pending"}),
        order({.date = "2024-04-25", .items = {line(kTote, 5, 1000)}, .status = "refunded", .discount = 50}),
        order({.date = "2024-04-05", .items = {line(kPouch, 2, 2000)}, .status = "paid"}),
        order({.date = "2024-03-31", .items = {line(kPouch, 1, 999)}, .status = "cancelled"}),
    };
    // Feeds the stock figure of the product detail: the tote's 10 in, less 1 damaged, less these 3
    // sold, leaves 6.
    data.soldByProduct = {{kTote, 3}, {kPouch, 3}};

    // May holds three plain expenses of 300, 500 and 200. April holds a 1,000 manual-ratio shared
    // expense, a 400 revenue shared expense and 250 tagged to the pouch. March holds a lone 700
    // shared expense.
    data.expenses = {
        expense({.date = "2024-05-15", .amount = 300, .categoryName = "広告"}),
        expense({.date = "2024-05-12", .amount = 500}),
        expense({.date = "2024-05-03", .amount = 200, .categoryName = "広告"}),
        expense({.date = "2024-04-30",
                 .amount = 1000,
                 .categoryName = "家賃",
                 .isCommon = true,
                 .allocationMethod = "manual",
                 .allocationRatios = {{"101", 2}, {"102", 3}}}),
        expense({.date = "2024-04-20", .amount = 250, .categoryName = "送料", .productId = kPouch}),
        expense(
            {.date = "2024-04-10", .amount = 400, .categoryName = "", .isCommon = true, .allocationMethod = "revenue"}),
        expense({.date = "2024-03-15",
                 .amount = 700,
                 .categoryName = "家賃",
                 .isCommon = true,
                 .allocationMethod = "revenue"}),
    };
    data.inventoryEntries = {movement(kTote, "in", 10), movement(kPouch, "in", 4), movement(kTote, "damage", 1)};
    // Within 2024 the net drawn is the 3,000 draw less the 1,000 repay, that is 2,000; the
    // December 2023 draw falls outside any 2024 range.
    data.draws = {draw("2024-05-02", "repay", 1000), draw("2024-04-15", "draw", 3000), draw("2023-12-01", "draw", 500)};
    return data;
}

// Returns null when no row has the id; the tests call it only with products sold in the range.
const ProductProfit* profitOf(const std::vector<ProductProfit>& profits, Id productId) {
    for (const auto& p : profits) {
        if (p.productId == productId) return &p;
    }
    return nullptr;
}

// The records of the orders dated inside the range, in store order.
std::vector<Order> ordersInRange(const LoadedData& data, const DateRange& range) {
    std::vector<Order> orders;
    // orderPositionsInRange yields positions into the store list, and each position is read back
    // into a copy of its record.
    for (const auto k : orderPositionsInRange(data, range)) orders.push_back(data.orders.order(k));
    return orders;
}

TEST(RecordsInRange, BothEndsIncludedAnyStatusInStoreOrder) {
    const auto data = shopData();
    // Only the pending 10 May order and the refunded 25 April order fall inside; 5 April and 20
    // May lie just outside.
    const auto orders = ordersInRange(data, {"2024-04-25", "2024-05-10"});
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].orderDate, "2024-05-10");
    EXPECT_EQ(orders[1].status, "refunded");
    // The 3 May expense of 200 and the 30 April shared expense of 1,000, newest first.
    const auto expenses = expensesInRange(data, {"2024-04-30", "2024-05-03"});
    ASSERT_EQ(expenses.size(), 2u);
    EXPECT_EQ(expenses[0].amount, 200);
    EXPECT_EQ(expenses[1].amount, 1000);
}

TEST(PeriodStats, ProfitSummaryOfTheRange) {
    const auto data = shopData();
    // Goods are 1,000 + 3,000 + 2 × 1,500 = 7,000, and total revenue is 7,000 - 101 + 500 = 7,399.
    // COGS is 3 × 600 + 133 = 1,933 and expenses are 300 + 500 + 200 = 1,000. Net profit is 7,399
    // - 1,933 - 1,000 = 4,466, with the 99 fee not taken off.
    const auto may = computePeriodStats(data, kMay);
    EXPECT_EQ(may.goodsRevenue, 7000);
    EXPECT_EQ(may.discount, 101);
    EXPECT_EQ(may.shippingIncome, 500);
    EXPECT_EQ(may.totalRevenue, 7399);
    EXPECT_EQ(may.unitsSold, 4);
    EXPECT_EQ(may.cogs, 1933);
    EXPECT_EQ(may.otherExpenses, 1000);
    EXPECT_EQ(may.netProfit, 4466);
    // A shared expense in a month without sales still counts in full.
    const auto march = computePeriodStats(data, kMarch);
    EXPECT_EQ(march.totalRevenue, 0);
    EXPECT_EQ(march.otherExpenses, 700);
    EXPECT_EQ(march.netProfit, -700);
}

TEST(ProductRevenue, ProductsInOrderOfFirstCountedLine) {
    // Only the paid and pending lines add up: the tote has 1,000 + 2 × 1,500, and the pouch has
    // 3,000 + 2 × 2,000.
    const auto rows = productRevenueAndQuantity(shopData(), allTime());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].productId, kTote);
    EXPECT_EQ(rows[0].revenue, 4000);  // before the discount; the refunded order counts nowhere
    EXPECT_EQ(rows[0].quantity, 3);
    EXPECT_EQ(rows[1].productId, kPouch);
    EXPECT_EQ(rows[1].revenue, 7000);
    EXPECT_EQ(rows[1].quantity, 3);
}

// Plain dates are compared as numbers; any other date text, in a record or at an end of the
// range, still compares as text, as ordersInRange does.
TEST(ProductRevenue, OrdersChosenAsByTheTextsOfTheirDates) {
    LoadedData data;
    // The dates mix plain dates with a time suffix, a month alone, slashes, an empty text, a
    // one-digit day and the far ends of the four-digit years.
    const std::vector<std::string> dates = {"2024-05-31", "2024-05-31T23:59", "2024-05",    "2024-06-01",
                                            "2024/05/15", "2024-05-01",       "2024-04-30", "",
                                            "2024-05-1",  "9999-12-31",       "0000-01-01"};
    for (std::size_t k = 0; k < dates.size(); ++k) {
        // Each order holds one piece at 2^k yen, spread over products 0, 1 and 2, so a revenue
        // total shows which orders it took in.
        data.orders.push_back(order({.date = dates[k], .items = {line(static_cast<Id>(k % 3), 1, 1 << k)}}));
    }
    // The ranges cover plain ends, a month-only start, an end with a trailing T, an empty start,
    // slashed ends and a start after its end.
    const std::vector<DateRange> ranges = {kMay,
                                           allTime(),
                                           {"2024-05", "2024-05-31"},
                                           {"2024-05-01", "2024-05-31T"},
                                           {"", "2024-05-01"},
                                           {"2024/", "2024-06"},
                                           {"2024-06-01", "2024-05-01"}};
    for (const auto& range : ranges) {
        Yen expected = 0;
        for (const auto& inside : ordersInRange(data, range)) expected += inside.items.front().unitPrice;
        Yen summed = 0;
        for (const auto& row : productRevenueAndQuantity(data, range)) summed += row.revenue;
        EXPECT_EQ(summed, expected) << range.start << " .. " << range.end;  // each order its own bit
    }
}

// The figures of a range read only the orders of the range where the list is held in date
// order, and the whole list where it is not. Both must give the same figures for every range,
// also where the ends of the range or the orders' dates are no plain dates.
TEST(RangeFigures, AListHeldInDateOrderGivesWhatAWholePassGives) {
    // Seed 17 fixes the whole random shop, so a failing range reproduces with the same orders and
    // expenses.
    Picker pick(17);
    LoadedData inOrder;
    for (Id id = 1; id <= 6; ++id) {
        inOrder.products.push_back(product(id, "p", "per_unit", 0));
        inOrder.unitCosts[id] = pick(0, 800);
    }
    const char* statuses[] = {"paid", "pending", "refunded", "cancelled"};
    const char* odd[] = {"2024-03", "2024-03-05T10:00", "2024/03/05", "", "2024-3-5", "10000-01-01", "9999-12-31x"};
    std::vector<Order> orders;
    for (Id id = 1; id <= 400; ++id) {
        std::vector<OrderItem> items;
        for (auto n = pick(1, 3); n > 0; --n) items.push_back(line(pick(1, 6), pick(1, 3), pick(100, 5000)));
        const std::string date =
            pick(0, 9) == 0 ? odd[pick(0, 6)] : formatIsoDate(addDays({2024, 1, 20}, pick(0, 120)));
        orders.push_back(order({.date = date,
                                .items = items,
                                .status = statuses[pick(0, 3)],
                                .discount = pick(0, 1) * pick(1, 999),
                                .shippingIncome = pick(0, 800),
                                .paymentFee = pick(0, 1) * pick(1, 500)}));
        // Ids 1 to 400 let the last check compare the two lists' picks by id.
        orders.back().id = id;
    }
    // Sorting by newestFirst is what makes heldInDateOrder true below, odd dates included.
    std::sort(orders.begin(), orders.end(), data::OrderList::newestFirst);
    inOrder.orders = orders;
    const char* methods[] = {"revenue", "quantity", "manual", "none"};
    for (int e = 0; e < 60; ++e) {
        inOrder.expenses.push_back(
            expense({.date = formatIsoDate(addDays({2024, 1, 20}, pick(0, 120))),
                     .amount = pick(1, 100'000),
                     .categoryName = pick(0, 1) ? "広告" : "家賃",
                     .isCommon = e % 2 == 0,
                     .allocationMethod = methods[pick(0, 3)],
                     .allocationRatios = {{std::to_string(pick(1, 6)), 1.5}, {std::to_string(pick(1, 6)), 2.0}}}));
    }
    inOrder.draws = {draw("2024-03-10", "draw", 50'000), draw("2024-04-02", "repay", 7'000)};

    // A cancelled order held as the oldest but dated last: the list is out of date order, and the
    // order counts in no figure.
    LoadedData outOfOrder = inOrder;
    Order late = order({.date = "9999-12-31", .items = {line(1, 1, 100)}, .status = "cancelled"});
    // Id 999 lies outside 1 to 400, so the last check can pick this order out.
    late.id = 999;
    outOfOrder.orders.push_back(late);
    ASSERT_TRUE(inOrder.orders.heldInDateOrder());
    ASSERT_FALSE(outOfOrder.orders.heldInDateOrder());

    // Besides all time, plain months and a single day, these include odd ends, a reversed range, a
    // year with no records, and the last drawn day 19 May onward. They also include slashed texts.
    const DateRange ranges[] = {allTime(),
                                {"2024-03-01", "2024-03-31"},
                                {"2024-03-05", "2024-03-05"},
                                {"2024-02-29", "2024-04-01"},
                                {"2024-03", "2024-03-31"},
                                {"2024-03-05T", "2024-04"},
                                {"", "2024-02-01"},
                                {"2024-05-01", "2024-03-01"},
                                {"2023-01-01", "2023-12-31"},
                                {"2024-05-19", "9999-12-31"},
                                {"2024/", "2024/9"}};
    using nlohmann::json;
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.start + " .. " + range.end);
        // Comparing the JSON forms checks every field of each result at once.
        EXPECT_EQ(json(computePeriodStats(inOrder, range)), json(computePeriodStats(outOfOrder, range)));
        EXPECT_EQ(json(profitByProduct(inOrder, range)), json(profitByProduct(outOfOrder, range)));
        EXPECT_EQ(json(computeMonthlySummary(inOrder, range)), json(computeMonthlySummary(outOfOrder, range)));
        EXPECT_EQ(json(drawPlanReport(inOrder, range, 30'000)), json(drawPlanReport(outOfOrder, range, 30'000)));
        for (const auto granularity : {TimeGranularity::Day, TimeGranularity::Month}) {
            // The series is checked both for the whole shop and for product 3 alone.
            for (const auto productId : {std::optional<Id>(), std::optional<Id>(3)}) {
                EXPECT_EQ(json(computeTimeSeries(inOrder, range, granularity, productId)),
                          json(computeTimeSeries(outOfOrder, range, granularity, productId)));
            }
        }
        // The late order may fall inside a range by its date, so it is taken out before the two
        // lists' ids are compared in order.
        std::vector<Id> expected;
        for (const auto& inside : ordersInRange(outOfOrder, range)) {
            if (inside.id != late.id) expected.push_back(inside.id);
        }
        std::vector<Id> got;
        for (const auto& inside : ordersInRange(inOrder, range)) got.push_back(inside.id);
        EXPECT_EQ(got, expected);
    }
}

TEST(ProfitByProduct, DiscountAndFeeSplitOverTheLines) {
    // Lines of 1,000 and 3,000 yen: discount 101 gives 25 and 76, fee 99 gives 25 and 74.
    const auto profits = profitByProduct(shopData(), kMay);
    ASSERT_EQ(profits.size(), 2u);
    const auto& tote = profits[0];
    EXPECT_EQ(tote.productId, kTote);
    EXPECT_EQ(tote.quantity, 3);
    EXPECT_EQ(tote.revenue, 3975);  // 4,000 - 25; the shipping income goes to no product
    EXPECT_EQ(tote.cogs, 1800);
    // This is only the fee share: May's three expenses are neither shared nor tagged to a product.
    EXPECT_EQ(tote.allocatedExpenses, 25);
    // 3,975 - 1,800 - 25 = 2,150. Per unit, 2,150 / 3 = 716.7 gives 717, and 3,975 / 3 = 1,325.
    EXPECT_EQ(tote.netProfit, 2150);
    EXPECT_EQ(tote.profitPerUnit, 717);
    EXPECT_EQ(tote.avgUnitPrice, 1325);
    const auto& pouch = profits[1];
    // 3,000 - 76 = 2,924, and the net is 2,924 - 133 - 74 = 2,717.
    EXPECT_EQ(pouch.revenue, 2924);
    EXPECT_EQ(pouch.cogs, 133);
    EXPECT_EQ(pouch.allocatedExpenses, 74);
    EXPECT_EQ(pouch.netProfit, 2717);
}

TEST(ProfitByProduct, ManualRatiosGoToTheProductsSoldOnly) {
    const auto data = shopData();
    // All time both sold: the 1,000 yen by 2:3 give 400 and 600. The revenue splits of 400 and 700
    // over 4,000 : 7,000 give 145/255 and 255/445.
    const auto all = profitByProduct(data, allTime());
    // The 700 March expense is split here too, because the range is all time, though March had no
    // counted sale.
    EXPECT_EQ(profitOf(all, kTote)->allocatedExpenses, 25 + 400 + 145 + 255);
    // The 250 tagged to the pouch is in neither sum.
    EXPECT_EQ(profitOf(all, kPouch)->allocatedExpenses, 74 + 600 + 255 + 445);
    // Tote: 3,975 - 1,800 - 825 = 1,350. Pouch: 6,924 - 3 × 133 - 1,374 = 5,151.
    EXPECT_EQ(profitOf(all, kTote)->netProfit, 1350);
    EXPECT_EQ(profitOf(all, kPouch)->netProfit, 5151);
    // In April only the pouch sold: it takes the whole 1,000 and the whole 400.
    const auto april = profitByProduct(data, kApril);
    ASSERT_EQ(april.size(), 1u);
    EXPECT_EQ(april[0].productId, kPouch);
    // This is 1,000 + 400; the 250 tagged to the pouch is again left out.
    EXPECT_EQ(april[0].allocatedExpenses, 1400);
    EXPECT_EQ(april[0].netProfit, 4000 - 266 - 1400);
}

TEST(ProfitByProduct, SharedExpenseWithoutSalesReachesNoProduct) {
    // March holds only a cancelled order, so no product row exists to take the 700.
    EXPECT_TRUE(profitByProduct(shopData(), kMarch).empty());
    EXPECT_TRUE(productProfitRanking(shopData(), kMarch).empty());
}

TEST(ProfitByProduct, RankingRowsCopyTheProfits) {
    const auto data = shopData();
    const auto profits = profitByProduct(data, allTime());
    const auto rows = productProfitRanking(data, allTime());
    // The check runs index by index, so for this shop the ranking must also keep profitByProduct's
    // order of products.
    ASSERT_EQ(rows.size(), profits.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].productId, profits[i].productId);
        EXPECT_EQ(rows[i].revenue, profits[i].revenue);
        EXPECT_EQ(rows[i].quantity, profits[i].quantity);
        EXPECT_EQ(rows[i].cogs, profits[i].cogs);
        EXPECT_EQ(rows[i].netProfit, profits[i].netProfit);
        EXPECT_EQ(rows[i].grossProfit, profits[i].grossProfit);
        EXPECT_EQ(rows[i].netMarginPct, profits[i].netMarginPct);
        EXPECT_EQ(rows[i].grossMarginPct, profits[i].grossMarginPct);
    }
}

TEST(TimeSeries, OrdersByBucketExpensesByExactDate) {
    const auto data = shopData();
    // From 15 May: the order of 10 May still counts in the May bucket, the expense of 12 May not.
    const auto points = computeTimeSeries(data, {"2024-05-15", "2024-05-31"}, TimeGranularity::Month);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].label, "2024-05");
    EXPECT_EQ(points[0].revenue, 7399);
    EXPECT_EQ(points[0].cogs, 1933);
    // Only the 15 May expense of 300 counts, so profit is 7,399 - 1,933 - 300 = 5,166.
    EXPECT_EQ(points[0].expense, 300);
    EXPECT_EQ(points[0].profit, 5166);
}

TEST(TimeSeries, OneProductsOrdersAndExpenses) {
    // For one product the series takes its own lines plus the whole order's discount and shipping.
    // Of the expenses, it takes only those tagged to it; the shared 1,000 and 400 of April are not
    // spread here.
    const auto points = computeTimeSeries(shopData(), allTime(), TimeGranularity::Month, kPouch);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].label, "2024-04");
    EXPECT_EQ(points[0].revenue, 4000);
    EXPECT_EQ(points[0].expense, 250);  // the expense naming the pouch
    // 2 × 133.
    EXPECT_EQ(points[0].cogs, 266);
    EXPECT_EQ(points[1].label, "2024-05");
    EXPECT_EQ(points[1].revenue, 3000 - 101 + 500);  // the order's whole discount and shipping
    EXPECT_EQ(points[1].expense, 0);
}

TEST(ExpenseBreakdown, ByCategoryLargestFirstTiesInFirstAppearance) {
    // The 300 + 200 for 広告 ties the untagged 500 of 12 May. 広告 comes first, since its 15 May
    // expense is met first in store order.
    const auto may = computeExpenseBreakdown(shopData(), kMay);
    ASSERT_EQ(may.size(), 2u);
    EXPECT_EQ(may[0].categoryName, "広告");
    EXPECT_EQ(may[0].amount, 500);
    EXPECT_DOUBLE_EQ(may[0].pct, 50.0);
    EXPECT_EQ(may[1].categoryName, "未分類");
    EXPECT_EQ(may[1].amount, 500);
    EXPECT_DOUBLE_EQ(may[1].pct, 50.0);

    // An empty category name is uncategorised too.
    const auto april = computeExpenseBreakdown(shopData(), kApril);
    ASSERT_EQ(april.size(), 3u);
    EXPECT_EQ(april[0].categoryName, "家賃");
    EXPECT_EQ(april[1].categoryName, "未分類");
    EXPECT_EQ(april[1].amount, 400);
    EXPECT_EQ(april[2].categoryName, "送料");
    // The April total is 1,000 + 400 + 250 = 1,650.
    EXPECT_DOUBLE_EQ(april[2].pct, 250.0 / 1650 * 100);
    // A range without expenses gives no rows at all.
    EXPECT_TRUE(computeExpenseBreakdown(shopData(), {"2025-01-01", "2025-12-31"}).empty());
}

// Builds a May and a June with one order and one expense each, leaving out any given as 0, with
// every list newest first.
LoadedData twoMonths(Yen mayRevenue, Yen mayExpenses, Yen juneRevenue, Yen juneExpenses) {
    LoadedData data;
    if (juneRevenue) data.orders.push_back(order({.date = "2024-06-10", .items = {line(1, 1, juneRevenue)}}));
    if (mayRevenue) data.orders.push_back(order({.date = "2024-05-31", .items = {line(1, 1, mayRevenue)}}));
    if (juneExpenses) data.expenses.push_back(expense({.date = "2024-06-16", .amount = juneExpenses}));
    if (mayExpenses) data.expenses.push_back(expense({.date = "2024-05-01", .amount = mayExpenses}));
    // After "today": not in this month to date.
    data.expenses.insert(data.expenses.begin(), expense({.date = "2024-06-17", .amount = 99'999}));
    return data;
}

TEST(MonthOverMonth, ChangesAgainstTheWholePreviousMonth) {
    const CivilDate today{2024, 6, 16};
    // June's 60,000 - 10,000 = 50,000 against May's 10,000 - 30,000 = -20,000 is a rise of 70,000.
    // Over the 20,000 size of the loss, that gives 350%.
    const auto swing = monthOverMonthStats(twoMonths(10'000, 30'000, 60'000, 10'000), today);
    EXPECT_EQ(swing.netProfit.value, 50'000);
    EXPECT_DOUBLE_EQ(*swing.netProfit.diffPct, 350.0);  // from -20,000
    EXPECT_EQ(swing.revenue.value, 60'000);
    EXPECT_DOUBLE_EQ(*swing.revenue.diffPct, 500.0);
    EXPECT_EQ(swing.expenses.value, 10'000);
    // (10,000 - 30,000) / 30,000 = -66.67%.
    EXPECT_NEAR(*swing.expenses.diffPct, -66.6667, 1e-4);

    // Margins are 12,000 / 100,000 = 12% in June and 10,000 / 100,000 = 10% in May, so the change
    // is (12 - 10) / 10 = 20%.
    const auto margin = monthOverMonthStats(twoMonths(100'000, 90'000, 100'000, 88'000), today);
    EXPECT_NEAR(margin.margin.value, 12.0, 1e-9);
    EXPECT_NEAR(*margin.margin.diffPct, 20.0, 1e-9);  // a relative change, not 2 points

    // With no May records every previous value is 0, so no change is given for any figure.
    const auto fromNothing = monthOverMonthStats(twoMonths(0, 0, 60'000, 10'000), today);
    EXPECT_FALSE(fromNothing.revenue.diffPct.has_value());
    EXPECT_FALSE(fromNothing.expenses.diffPct.has_value());
    EXPECT_FALSE(fromNothing.netProfit.diffPct.has_value());
    EXPECT_FALSE(fromNothing.margin.diffPct.has_value());
}

TEST(ProductDetail, FiguresOfASoldProduct) {
    // Detail figures span all time, so revenue and net profit match the all-time profitByProduct
    // entry, and per unit 1,350 / 3 = 450.
    const auto metrics = computeProductDetailMetrics(shopData(), kTote);
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->name, "トート");
    EXPECT_EQ(metrics->sku, "SKU-101");
    EXPECT_EQ(metrics->price, 3000);
    EXPECT_EQ(metrics->unitCost, 600);
    EXPECT_EQ(metrics->costItems.size(), 2u);
    EXPECT_TRUE(metrics->batches.empty());
    EXPECT_EQ(metrics->soldQuantity, 3);
    EXPECT_EQ(metrics->revenue, 3975);
    EXPECT_EQ(metrics->netProfit, 1350);
    EXPECT_EQ(metrics->profitPerUnit, 450);
    EXPECT_EQ(metrics->stock, 10 - 1 - 3);
    EXPECT_EQ(metrics->stockValue, 6 * 600);
    EXPECT_EQ(metrics->breakEven.unitsNeeded, 23);  // 10,000 / 450 rounded up
    // 23 units needed less the 3 sold.
    EXPECT_EQ(metrics->breakEven.remainingUnits, 20);
    EXPECT_FALSE(metrics->breakEven.reached);
    ASSERT_EQ(metrics->monthlyTrend.size(), 1u);
    EXPECT_EQ(metrics->monthlyTrend[0].label, "2024-05");
    // The tote's own 1,000 and 2 × 1,500 lines count, plus the whole 20 May order's discount and
    // shipping. COGS counts the tote's 3 × 600 only.
    EXPECT_EQ(metrics->monthlyTrend[0].revenue, 1000 - 101 + 500 + 3000);
    EXPECT_EQ(metrics->monthlyTrend[0].cogs, 1800);
}

TEST(ProductDetail, UnitCostFromTheProductsOwnCosts) {
    const auto metrics = computeProductDetailMetrics(shopData(), kPouch);
    ASSERT_TRUE(metrics.has_value());
    EXPECT_EQ(metrics->unitCost, 133);
    EXPECT_EQ(metrics->batches.size(), 2u);
    // 4 in, less the 3 sold.
    EXPECT_EQ(metrics->stock, 4 - 3);
    EXPECT_EQ(metrics->monthlyTrend.size(), 2u);
}

TEST(ProductDetail, AgreesWithProfitByProductForEveryProduct) {
    const auto data = shopData();
    const auto profits = profitByProduct(data, allTime());
    for (const auto& profit : profits) {
        const auto metrics = computeProductDetailMetrics(data, profit.productId);
        ASSERT_TRUE(metrics.has_value());
        EXPECT_EQ(metrics->revenue, profit.revenue);
        EXPECT_EQ(metrics->cogs, profit.cogs);
        EXPECT_EQ(metrics->allocatedExpenses, profit.allocatedExpenses);
        EXPECT_EQ(metrics->grossProfit, profit.grossProfit);
        EXPECT_EQ(metrics->netProfit, profit.netProfit);
        EXPECT_EQ(metrics->profitPerUnit, profit.profitPerUnit);
        EXPECT_EQ(metrics->grossMarginPct, profit.grossMarginPct);
        EXPECT_EQ(metrics->netMarginPct, profit.netMarginPct);
    }
}

// Random shop: every product's detail must equal its entry of profitByProduct, though the detail
// splits only the orders that hold the product.
TEST(ProductDetail, AgreesWithProfitByProductOnRandomData) {
    Picker pick(11);
    LoadedData data;
    for (Id id = 1; id <= 12; ++id) {
        data.products.push_back(product(id, "p", "per_unit", pick(0, 9000)));
        data.unitCosts[id] = pick(0, 800);
    }
    const char* statuses[] = {"paid", "pending", "refunded", "cancelled"};
    for (int o = 0; o < 300; ++o) {
        std::vector<OrderItem> items;
        for (auto n = pick(1, 4); n > 0; --n) items.push_back(line(pick(1, 12), pick(1, 3), pick(100, 5000)));
        // Days 10 to 19 of months 1 to 9, so every date here is a plain date.
        data.orders.push_back(order({.date = "2024-0" + std::to_string(pick(1, 9)) + "-1" + std::to_string(pick(0, 9)),
                                     .items = items,
                                     .status = statuses[pick(0, 3)],
                                     .discount = pick(0, 1) * pick(1, 999),
                                     .shippingIncome = pick(0, 800),
                                     .paymentFee = pick(0, 1) * pick(1, 500)}));
    }
    const char* methods[] = {"revenue", "quantity", "manual", "none"};
    for (int e = 0; e < 40; ++e) {
        data.expenses.push_back(
            expense({.date = "2024-05-01",
                     .amount = pick(1, 100'000),
                     .isCommon = e % 2 == 0,
                     .allocationMethod = methods[pick(0, 3)],
                     .allocationRatios = {{std::to_string(pick(1, 12)), 1.5}, {std::to_string(pick(1, 12)), 2.0}}}));
    }
    const auto profits = profitByProduct(data, allTime());
    // More than five sold products make the comparison cover many different splits.
    ASSERT_GT(profits.size(), 5u);
    for (const auto& profit : profits) {
        const auto metrics = computeProductDetailMetrics(data, profit.productId);
        ASSERT_TRUE(metrics.has_value());
        EXPECT_EQ(metrics->revenue, profit.revenue) << profit.productId;
        EXPECT_EQ(metrics->allocatedExpenses, profit.allocatedExpenses) << profit.productId;
        EXPECT_EQ(metrics->netProfit, profit.netProfit) << profit.productId;
    }
}

// The trend is computeTimeSeries by month over all time for the product, also for dates that are
// no plain dates and for products that have no order.
TEST(ProductDetail, TrendIsTheProductsTimeSeriesByMonth) {
    Picker pick(5);
    LoadedData data;
    // Product 6 gets no unit cost, and with lines drawn only among products 1 to 5 it has no
    // order. Expenses may still name it.
    for (Id id = 1; id <= 6; ++id) data.products.push_back(product(id, "p", "per_unit", 0));
    for (Id id = 1; id <= 5; ++id) data.unitCosts[id] = pick(0, 800);
    const char* statuses[] = {"paid", "pending", "refunded", "cancelled"};
    const char* odd[] = {"2024-07", "2024-07-05T10:00", "10000-01-01", "2024/07/05", "9999-12-31x"};
    for (int o = 0; o < 200; ++o) {
        std::vector<OrderItem> items;
        for (auto n = pick(1, 3); n > 0; --n) items.push_back(line(pick(1, 5), pick(1, 3), pick(100, 5000)));
        const std::string date = pick(0, 9) == 0
                                     ? odd[pick(0, 4)]
                                     : "2024-0" + std::to_string(pick(1, 9)) + "-0" + std::to_string(pick(1, 9));
        data.orders.push_back(order({.date = date,
                                     .items = items,
                                     .status = statuses[pick(0, 3)],
                                     .discount = pick(0, 1) * pick(1, 999),
                                     .shippingIncome = pick(0, 800),
                                     .paymentFee = pick(0, 1) * pick(1, 500)}));
    }
    for (int e = 0; e < 30; ++e) {
        // Half the expenses name a product from 1 to 6, so tagged expenses reach the per-product
        // series.
        data.expenses.push_back(expense({.date = "2024-0" + std::to_string(pick(1, 9)) + "-15",
                                         .amount = pick(1, 9999),
                                         .productId = pick(0, 1) ? std::optional<Id>(pick(1, 6)) : std::nullopt}));
    }
    for (Id id = 1; id <= 6; ++id) {
        const auto metrics = computeProductDetailMetrics(data, id);
        ASSERT_TRUE(metrics.has_value());
        const auto expected = computeTimeSeries(data, allTime(), TimeGranularity::Month, id);
        ASSERT_EQ(metrics->monthlyTrend.size(), expected.size()) << id;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(metrics->monthlyTrend[i].date, expected[i].date) << id;
            EXPECT_EQ(metrics->monthlyTrend[i].revenue, expected[i].revenue) << id << " " << expected[i].date;
            EXPECT_EQ(metrics->monthlyTrend[i].cogs, expected[i].cogs) << id << " " << expected[i].date;
            EXPECT_EQ(metrics->monthlyTrend[i].expense, expected[i].expense) << id << " " << expected[i].date;
        }
    }
}

TEST(ProductDetail, NeverSoldAndUnknownProducts) {
    const auto data = shopData();
    // The scarf has a 5,000 break-even cost but 0 profit per unit, so no unit count is given.
    const auto scarf = computeProductDetailMetrics(data, kScarf);
    ASSERT_TRUE(scarf.has_value());
    EXPECT_EQ(scarf->revenue, 0);
    EXPECT_EQ(scarf->soldQuantity, 0);
    EXPECT_EQ(scarf->profitPerUnit, 0);
    EXPECT_EQ(scarf->stock, 0);
    EXPECT_FALSE(scarf->breakEven.unitsNeeded.has_value());
    EXPECT_EQ(scarf->breakEven.progressPct, 0.0);
    EXPECT_TRUE(scarf->monthlyTrend.empty());
    // An id with no product yields no metrics at all.
    EXPECT_FALSE(computeProductDetailMetrics(data, 999).has_value());
}

TEST(MonthlySummary, MonthsWithOrdersOrExpensesOldestFirst) {
    const auto rows = computeMonthlySummary(shopData(), allTime());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].month, "2024-03");  // an expense only; the cancelled order adds nothing
    EXPECT_EQ(rows[0].revenue, 0);
    EXPECT_EQ(rows[0].netProfit, -700);
    EXPECT_EQ(rows[1].month, "2024-04");
    EXPECT_EQ(rows[1].revenue, 4000);
    // 1,000 + 250 + 400.
    EXPECT_EQ(rows[1].expenses, 1650);
    EXPECT_EQ(rows[1].cogs, 266);
    EXPECT_EQ(rows[1].grossProfit, 3734);
    // 3,734 - 1,650 = 2,084.
    EXPECT_EQ(rows[1].netProfit, 2084);
    EXPECT_EQ(rows[2].month, "2024-05");
    EXPECT_EQ(rows[2].revenue, 7399);  // payment fees left out
    EXPECT_EQ(rows[2].netProfit, 4466);
}

TEST(MonthlySummary, ExactDatesChooseTheRecords) {
    const auto rows = computeMonthlySummary(shopData(), {"2024-04-10", "2024-05-12"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].revenue, 0);  // the order of 5 April is outside
    // All three April expenses, dated 10, 20 and 30 April, fall inside.
    EXPECT_EQ(rows[0].expenses, 1650);
    EXPECT_EQ(rows[1].revenue, 3000);
    EXPECT_EQ(rows[1].expenses, 700);
    // Only the pending 10 May order is inside: 2 × 1,500 = 3,000. Expenses are 500 + 200, and net
    // is 3,000 - 2 × 600 - 700 = 1,100.
    EXPECT_EQ(rows[1].netProfit, 1100);
}

TEST(DrawPlanReport, ProfitAgainstDrawsOfTheRange) {
    const auto plan = drawPlanReport(shopData(), {"2024-01-01", "2024-12-31"}, 2000);
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[0].month, "2024-03");
    EXPECT_EQ(plan.rows[0].planGap, 2000);
    EXPECT_EQ(plan.rows[1].drawNet, 3000);
    // 1,384 is March's -700 plus April's 2,084.
    EXPECT_EQ(plan.rows[1].balance, 1384 - 3000);
    EXPECT_EQ(plan.rows[2].drawNet, -1000);
    EXPECT_EQ(plan.summary.totalDraw, 2000);  // the draw of December 2023 is outside
    // -700 + 2,084 + 4,466 = 5,850.
    EXPECT_EQ(plan.summary.totalProfit, 5850);
    // 5,850 - 2,000 = 3,850.
    EXPECT_EQ(plan.summary.balance, 3850);
    EXPECT_EQ(plan.summary.planGap, 4000);
    EXPECT_EQ(plan.summary.planMonthly, 2000);
}

TEST(DrawPlanReport, FiscalYearToDateFromTheSettings) {
    // A fiscal year starting in April, up to 31 May, covers April and May only.
    const auto range = fiscalYearToDate(4, CivilDate{2024, 5, 31});
    const auto plan = drawPlanReport(shopData(), range, 0);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].month, "2024-04");
    // With a plan of 0 the gap is 0, though 3,000 - 1,000 = 2,000 was drawn net in those two
    // months.
    EXPECT_EQ(plan.summary.planGap, 0);
}

}  // namespace
}  // namespace velmora::calc
