/*
 * Tests computeBreakEven over a table of initial cost, profit per piece and pieces sold, then the
 * stock helpers: the signed movement inventoryDelta gives each type, computeStock as one product's
 * movements minus its pieces sold, and computeStockValue.
 */
#include <gtest/gtest.h>

#include "core/calc/break_even.h"
#include "core/calc/stock.h"

namespace velmora::calc {
namespace {

TEST(BreakEven, PiecesNeededAndProgress) {
    struct Case {
        Yen initialCost;
        Yen profitPerUnit;
        std::int64_t sold;
        std::optional<std::int64_t> needed;
        std::optional<std::int64_t> remaining;
        double progress;
        bool reached;
    };
    // Worked case: 10,000 over 3,000 a piece needs 4 pieces (3.33 rounded up); with 3 sold, 1
    // remains and progress is 75%. A zero or negative profit leaves needed and remaining empty,
    // and a zero cost is reached at once with 0% progress.
    const Case cases[] = {
        {10'000, 3'000, 3, 4, 1, 75.0, false},
        {10'000, 3'000, 5, 4, 0, 100.0, true},
        {10'000, 3'000, 4, 4, 0, 100.0, true},
        {9'000, 3'000, 0, 3, 3, 0.0, false},
        {10'000, 0, 50, std::nullopt, std::nullopt, 0.0, false},
        {10'000, -200, 50, std::nullopt, std::nullopt, 0.0, false},
        {0, 500, 0, 0, 0, 0.0, true},  // nothing to recover
        {0, 500, 7, 0, 0, 0.0, true},
    };
    for (const auto& c : cases) {
        const auto result = computeBreakEven(c.initialCost, c.profitPerUnit, c.sold);
        // The streamed cost and profit name the failing case.
        EXPECT_EQ(result.unitsNeeded, c.needed) << c.initialCost << "/" << c.profitPerUnit;
        EXPECT_EQ(result.soldUnits, c.sold);
        EXPECT_EQ(result.remainingUnits, c.remaining);
        EXPECT_DOUBLE_EQ(result.progressPct, c.progress);
        EXPECT_EQ(result.reached, c.reached);
    }
}

// Every movement belongs to product 5, the product computeStock is asked about below.
InventoryEntry movement(std::string type, std::int64_t quantity) {
    InventoryEntry entry;
    entry.productId = 5;
    entry.type = std::move(type);
    entry.quantity = quantity;
    return entry;
}

// in and return add, damage and sample subtract, adjustment keeps its own sign, and an unknown
// type counts for nothing.
TEST(Stock, SignedMovementsByType) {
    EXPECT_EQ(inventoryDelta("in", 10), 10);
    EXPECT_EQ(inventoryDelta("return", 2), 2);
    EXPECT_EQ(inventoryDelta("damage", 1), -1);
    EXPECT_EQ(inventoryDelta("sample", 1), -1);
    EXPECT_EQ(inventoryDelta("adjustment", -3), -3);
    EXPECT_EQ(inventoryDelta("bogus", 4), 0);
}

TEST(Stock, MovementsMinusPiecesSold) {
    const std::vector<InventoryEntry> entries{movement("in", 10), movement("return", 2), movement("damage", 1),
                                              movement("sample", 1), movement("adjustment", -3)};
    // Movements give 10 + 2 - 1 - 1 - 3 = 7; the 4 sold of product 5 leave 3, and product 6's 100
    // sales do not count.
    EXPECT_EQ(computeStock(entries, {{5, 4}, {6, 100}}, 5), 3);
    EXPECT_EQ(computeStock(entries, {}, 5), 7);
    // Sold without any stock received: negative stock, and so a negative value.
    const auto stock = computeStock({}, {{5, 2}}, 5);
    EXPECT_EQ(stock, -2);
    // -2 pieces at 500 each gives -1,000.
    EXPECT_EQ(computeStockValue(stock, 500), -1000);
}

}  // namespace
}  // namespace velmora::calc
