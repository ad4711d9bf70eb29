/*
 * Checks that sorting product profit rows by a named field orders them by that field, then by
 * larger revenue, then by input order. It also checks that the sort returns a sorted copy and
 * refuses unknown field names.
 */
#include "core/calc/ranking.h"

#include <gtest/gtest.h>

#include "core/calc/errors.h"

namespace velmora::calc {
namespace {

ProductProfitRow row(Id id, Yen netProfit, Yen revenue, double netMarginPct = 0) {
    ProductProfitRow r;
    r.productId = id;
    r.netProfit = netProfit;
    r.revenue = revenue;
    r.netMarginPct = netMarginPct;
    return r;
}

std::vector<Id> idsOf(const std::vector<ProductProfitRow>& rows) {
    std::vector<Id> ids;
    for (const auto& r : rows) ids.push_back(r.productId);
    return ids;
}

TEST(SortRowsBy, TiesGoByRevenueThenInputOrder) {
    const std::vector<ProductProfitRow> rows{row(1, 500, 100), row(2, 500, 300), row(3, 900, 50), row(4, 500, 300)};
    // Descending puts 3 (900) first. Of the three rows at 500, rows 2 and 4 share revenue 300 and
    // keep their input order, ahead of row 1 at revenue 100.
    EXPECT_EQ(idsOf(sortRowsBy(rows, "netProfit")), (std::vector<Id>{3, 2, 4, 1}));
    // Ascending reverses the field only; equal fields still put the larger revenue first.
    EXPECT_EQ(idsOf(sortRowsBy(rows, "netProfit", true)), (std::vector<Id>{2, 4, 1, 3}));
    EXPECT_EQ(idsOf(rows), (std::vector<Id>{1, 2, 3, 4}));  // the input is left as it was
}

TEST(SortRowsBy, FractionalFieldsCompareExactly) {
    // 12.5 sorts above 12.25, so margins are compared without rounding.
    const std::vector<ProductProfitRow> rows{row(1, 0, 10, 12.25), row(2, 0, 10, 12.5), row(3, 0, 10, -1)};
    EXPECT_EQ(idsOf(sortRowsBy(rows, "netMarginPct")), (std::vector<Id>{2, 1, 3}));
}

TEST(SortRowsBy, UnknownFieldIsAnInputError) { EXPECT_THROW(sortRowsBy({}, "price"), AnalyticsInputError); }

}  // namespace
}  // namespace velmora::calc
