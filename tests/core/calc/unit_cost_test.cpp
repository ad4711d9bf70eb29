/*
 * Checks lot cost totals, per-piece lot cost, the piece-weighted average over lots, the choice of
 * unit cost by method, and lookups in the unit cost table.
 */
#include "core/calc/unit_cost.h"

#include <gtest/gtest.h>

namespace velmora::calc {
namespace {

ProductionBatch lot(std::int64_t quantity, std::vector<Yen> amounts) {
    ProductionBatch batch;
    batch.quantity = quantity;
    for (const auto amount : amounts) {
        BatchCostItem item;
        item.amount = amount;
        batch.costItems.push_back(item);
    }
    return batch;
}

std::vector<CostItem> costItems(std::vector<Yen> amounts) {
    std::vector<CostItem> items;
    for (const auto amount : amounts) {
        CostItem item;
        item.unitAmount = amount;
        items.push_back(item);
    }
    return items;
}

TEST(BatchCost, TotalsTheLotsCostLines) {
    EXPECT_EQ(batchTotalCost(lot(10, {})), 0);
    EXPECT_EQ(batchTotalCost(lot(10, {15'000, 1})), 15'001);
}

// Piece cost is the lot total over its pieces, rounded half up. A lot with zero or negative pieces
// gives 0 instead of a division.
TEST(BatchCost, PieceCostRoundsTheTotalOverThePieces) {
    const struct {
        ProductionBatch lot;
        Yen expected;
    } cases[] = {
        {lot(100, {15'000, 1}), 150},  // 150.01
        {lot(2, {5}), 3},              // 2.5 rounds up
        {lot(3, {1'000}), 333},
        {lot(10, {}), 0},
        {lot(0, {9'999}), 0},  // a lot without pieces (stored data only)
        {lot(-4, {100}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(batchPieceCost(c.lot), c.expected) << c.lot.quantity;
}

TEST(BatchCost, WeightedAverageLeavesOutLotsWithoutPieces) {
    // 20,001 / 150 = 133.34 rounds to 133; the empty lot's 9,999 yen count nowhere.
    const std::vector<ProductionBatch> lots{lot(100, {15'000, 1}), lot(50, {5'000}), lot(0, {9'999})};
    // The total is 15,001 + 5,000 = 20,001, spread over 100 + 50 pieces.
    const auto average = weightedBatchCost(lots);
    EXPECT_EQ(average.totalQuantity, 150);
    EXPECT_EQ(average.totalCost, 20'001);
    EXPECT_EQ(average.unitCost, 133);

    EXPECT_EQ(weightedBatchCost(std::vector{lot(2, {5})}).unitCost, 3);  // 2.5 rounds up
    // When no lot has pieces there is no average at all, rather than 0.
    EXPECT_EQ(weightedBatchCost(std::vector{lot(0, {100}), lot(-3, {100})}).unitCost, std::nullopt);
}

TEST(UnitCost, ByCostMethod) {
    const auto items = costItems({300, 200});
    const std::vector<ProductionBatch> lots{lot(100, {15'000, 1}), lot(50, {5'000})};
    const std::vector<ProductionBatch> emptyLots{lot(0, {10'000})};
    struct Case {
        const char* method;
        const std::vector<ProductionBatch>& lots;
        Yen expected;
    };
    // per_unit sums the cost items, 300 + 200 = 500; weighted is the lot average of 133; both adds
    // the two for 633. Without a lot that has pieces, weighted and both fall back to the items'
    // 500. An unknown method is read as per_unit.
    const Case cases[] = {
        {"per_unit", lots, 500},  {"weighted", lots, 133},
        {"both", lots, 633},      {"weighted", emptyLots, 500},  // no lot with pieces: the cost items
        {"both", emptyLots, 500}, {"unknown", lots, 500},
    };
    for (const auto& c : cases) EXPECT_EQ(computeUnitCost(c.method, items, c.lots), c.expected) << c.method;
    // No items and no lots give 0, even under weighted.
    EXPECT_EQ(computeUnitCost("weighted", {}, {}), 0);
}

TEST(UnitCostTable, LooksUpAndDefaultsToZero) {
    // An id wider than 32 bits still looks up, and an id missing from the table gives 0.
    const UnitCostTable table(UnitCosts{{7, 120}, {1'000'000'000'000, 55}});
    EXPECT_EQ(table.of(7), 120);
    EXPECT_EQ(table.of(1'000'000'000'000), 55);
    EXPECT_EQ(table.of(8), 0);
}

}  // namespace
}  // namespace velmora::calc
