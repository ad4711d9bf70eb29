/*
 * Checks how a shared expense is split over products. manualRatiosOf turns ratio keys into product
 * ids. allocateCommonExpense maps each sold product to its yen part. CommonExpenseSplitter gives
 * the same parts row by row: addTo adds them into a caller's vector, and partOf returns a single
 * row's part.
 */
#include "core/calc/allocation.h"

#include <gtest/gtest.h>

namespace velmora::calc {
namespace {

TEST(ManualRatios, OnlyAnIdentifiersOwnTextNamesAProduct) {
    // Only keys that read back as the same integer count: "0102" drops for its leading zero, "abc"
    // and "103x" for their letters, while "-4" keeps its sign.
    const auto ratios = manualRatiosOf({{"101", 2.0}, {"0102", 5.0}, {"abc", 1.0}, {"103x", 1.0}, {"-4", 1.0}});
    EXPECT_EQ(ratios, (ManualRatios{{101, 2.0}, {-4, 1.0}}));
}

TEST(AllocateCommonExpense, SplitsOverTheProductsSold) {
    const std::vector<ProductRevenueRow> both{{1, 6000, 2}, {2, 2000, 6}};
    const std::vector<ProductRevenueRow> onlyFirst{{1, 6000, 2}};
    const ManualRatios ratios{{1, 2}, {2, 3}};
    struct Case {
        Yen amount;
        const char* method;
        std::vector<ProductRevenueRow> rows;
        std::unordered_map<Id, Yen> expected;
    };
    // Worked parts of 1,000 yen: ratios 2:3 give 400 and 600, revenues 6,000:2,000 give 750 and
    // 250, and quantities 2:6 give 250 and 750.
    const Case cases[] = {
        {1000, "manual", both, {{1, 400}, {2, 600}}},
        {1000, "manual", onlyFirst, {{1, 1000}}},  // the unsold product's ratio drops out
        {1000, "revenue", both, {{1, 750}, {2, 250}}},
        {1000, "quantity", both, {{1, 250}, {2, 750}}},
        {1000, "none", both, {{1, 0}, {2, 0}}},
        {1000, "other", both, {{1, 0}, {2, 0}}},
        {0, "revenue", both, {{1, 0}, {2, 0}}},
        {-300, "revenue", both, {{1, 0}, {2, 0}}},
        {1000, "revenue", {}, {}},                  // nothing sold: reaches no product
        {1000, "manual", {{3, 500, 1}}, {{3, 0}}},  // no ratio names the product sold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allocateCommonExpense(c.amount, c.method, c.rows, ratios), c.expected) << c.method << " " << c.amount;
    }
}

TEST(CommonExpenseSplitter, ManualRatiosKeepRowOrderForEqualFractions) {
    const std::vector<ProductRevenueRow> rows{{30, 1, 1}, {10, 1, 1}, {20, 1, 1}};
    CommonExpenseSplitter splitter(rows);
    std::vector<Yen> allocated(rows.size(), 0);
    // Hash order of the ratios must not matter: the odd yen goes to the first row.
    splitter.addTo(100, "manual", {{20, 1}, {10, 1}, {30, 1}}, allocated);
    // 100 over three equal rows is 33 each with 1 left over, which lands on row 0, the one holding
    // product 30.
    EXPECT_EQ(allocated, (std::vector<Yen>{34, 33, 33}));
    // addTo adds to what the vector holds: 10 yen by revenue gives 4, 3, 3 on top of 34, 33, 33.
    splitter.addTo(10, "revenue", {}, allocated);
    EXPECT_EQ(allocated, (std::vector<Yen>{38, 36, 36}));
}

// A row's part alone is what addTo adds to it, by every method.
TEST(CommonExpenseSplitter, OneRowsPartIsWhatAddToGivesIt) {
    // Row 20 has no revenue or quantity, and ratio 99 names no row, so zero parts and unused
    // ratios are covered.
    const std::vector<ProductRevenueRow> rows{{30, 1001, 3}, {10, 2002, 1}, {20, 0, 0}, {40, 999, 5}};
    CommonExpenseSplitter splitter(rows);
    const ManualRatios ratios{{40, 1.5}, {10, 1}, {99, 3}};
    for (const char* method : {"revenue", "quantity", "manual", "none", "other"}) {
        for (const Yen amount : {Yen{-5}, Yen{0}, Yen{1}, Yen{7}, Yen{100'003}}) {
            std::vector<Yen> allocated(rows.size(), 0);
            splitter.addTo(amount, method, ratios, allocated);
            for (std::size_t row = 0; row < rows.size(); ++row) {
                EXPECT_EQ(splitter.partOf(amount, method, ratios, row), allocated[row])
                    << method << " " << amount << " row " << row;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::calc
