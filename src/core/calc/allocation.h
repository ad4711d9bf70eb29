#pragma once

// A shared expense split over the products sold.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/records.h"
#include "core/primitives/amount_split.h"
#include "core/primitives/id_index.h"

namespace velmora::calc {

// One product sold in a period: revenue before discounts, and pieces.
struct ProductRevenueRow {
    Id productId = 0;
    Yen revenue = 0;
    std::int64_t quantity = 0;
};

// Manual weights of a shared expense by product row identifier.
using ManualRatios = std::unordered_map<Id, double>;

// The manual ratios of an expense keyed by product row identifier. Only members named by an
// identifier's own decimal text name a product; the others are left out.
ManualRatios manualRatiosOf(const AllocationRatios& ratios);

// Splits shared expenses over a fixed list of products sold (each product once). The weight of a
// row is, by method, "revenue" its revenue, "quantity" its pieces, "manual" its product's ratio
// (0 when none), any other method 0; nothing is split when the amount is not above 0, the
// method is "none" or no row has a weight.
class CommonExpenseSplitter {
public:
    explicit CommonExpenseSplitter(std::span<const ProductRevenueRow> rows);

    // Adds the expense's part for each row to `allocated` (parallel to the rows).
    void addTo(Yen amount, std::string_view method, const ManualRatios& manualRatios, std::span<Yen> allocated);

    // The part of the row `row` alone, as addTo would add it.
    Yen partOf(Yen amount, std::string_view method, const ManualRatios& manualRatios, std::size_t row);

private:
    // The weights of a method that weighs every row the same for every expense; none for others.
    const std::vector<std::int64_t>* sharedWeightsOf(std::string_view method) const;
    // Splits by manual ratios over the rows they name (manualRows_): their parts, in that order.
    std::span<const Yen> splitManually(Yen amount, const ManualRatios& manualRatios);

    IdIndex rowOfProduct_;
    std::vector<std::int64_t> byRevenue_;
    std::vector<std::int64_t> byQuantity_;
    WeightSplitter splitter_;
    std::vector<Yen> rowParts_;
    // The rows named by an expense's manual ratios, their weights and their parts.
    std::vector<std::pair<std::uint32_t, double>> manualRows_;
    std::vector<double> manualWeights_;
    std::vector<Yen> manualParts_;
};

// One shared expense split over the products of `rows`, with an entry for every row.
std::unordered_map<Id, Yen> allocateCommonExpense(Yen amount, std::string_view method,
                                                  std::span<const ProductRevenueRow> rows,
                                                  const ManualRatios& manualRatios);

}  // namespace velmora::calc
