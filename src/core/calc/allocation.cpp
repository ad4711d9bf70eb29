/*
 * Splits a common expense among product rows by revenue, by quantity or by manual ratios keyed by
 * product id. CommonExpenseSplitter copies the revenue and quantity columns once and indexes rows
 * by product id. It then reuses its buffers across calls to partOf, which gives one row's share,
 * and addTo, which adds every row's share in place; the split itself is done by splitter_.
 * allocateCommonExpense runs one addTo and folds the row shares into a map by product id.
 */
#include "core/calc/allocation.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace velmora::calc {

ManualRatios manualRatiosOf(const AllocationRatios& ratios) {
    ManualRatios byProduct;
    for (const auto& [key, weight] : ratios) {
        Id id = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
        // The round trip through to_string keeps only keys written exactly as the id prints: "12"
        // is kept, while "012", "+12" and "12a" are dropped.
        if (error == std::errc() && end == key.data() + key.size() && std::to_string(id) == key) {
            byProduct[id] = weight;
        }
    }
    return byProduct;
}

namespace {

// The member pointer picks the column, revenue or quantity, whose values become the weights, in
// row order.
std::vector<std::int64_t> weightsOf(std::span<const ProductRevenueRow> rows, std::int64_t ProductRevenueRow::*weight) {
    std::vector<std::int64_t> weights;
    weights.reserve(rows.size());
    for (const auto& row : rows) weights.push_back(row.*weight);
    return weights;
}

}  // namespace

CommonExpenseSplitter::CommonExpenseSplitter(std::span<const ProductRevenueRow> rows)
    : byRevenue_(weightsOf(rows, &ProductRevenueRow::revenue)),
      byQuantity_(weightsOf(rows, &ProductRevenueRow::quantity)) {
    // Lets manual ratios, keyed by product id, find their row positions.
    for (const auto& row : rows) rowOfProduct_.insert(row.productId);
}

const std::vector<std::int64_t>* CommonExpenseSplitter::sharedWeightsOf(std::string_view method) const {
    // Any other method, "manual" included, gives nullptr, so callers fall through to the manual
    // path or to nothing.
    return method == "revenue" ? &byRevenue_ : method == "quantity" ? &byQuantity_ : nullptr;
}

// Rows without a ratio weigh 0 and can receive nothing, so only the rows named by the ratios
// take part, in row order so that equal fractions keep it.
std::span<const Yen> CommonExpenseSplitter::splitManually(Yen amount, const ManualRatios& manualRatios) {
    manualRows_.clear();
    for (const auto& [productId, weight] : manualRatios) {
        const auto row = rowOfProduct_.find(productId);
        if (row != IdIndex::kAbsent) manualRows_.emplace_back(row, weight);
    }
    // Sorting the (row, weight) pairs orders them by row index, which gives the row order that the
    // comment above requires.
    std::sort(manualRows_.begin(), manualRows_.end());
    manualWeights_.clear();
    for (const auto& entry : manualRows_) manualWeights_.push_back(entry.second);
    manualParts_.resize(manualRows_.size());
    splitter_.split(amount, manualWeights_, manualParts_);
    // The span points into manualParts_, so the next manual split overwrites it.
    return manualParts_;
}

Yen CommonExpenseSplitter::partOf(Yen amount, std::string_view method, const ManualRatios& manualRatios,
                                  std::size_t row) {
    // A zero or negative amount gives no row anything.
    if (amount <= 0) return 0;
    if (const auto* shared = sharedWeightsOf(method)) {
        rowParts_.resize(shared->size());
        // The whole amount is split across every row to read a single share, so asking for each
        // row in turn repeats the full split.
        splitter_.split(amount, *shared, rowParts_);
        return rowParts_[row];
    }
    if (method != "manual") return 0;
    const auto parts = splitManually(amount, manualRatios);
    for (std::size_t k = 0; k < manualRows_.size(); ++k) {
        if (manualRows_[k].first == row) return parts[k];
    }
    return 0;
}

void CommonExpenseSplitter::addTo(Yen amount, std::string_view method, const ManualRatios& manualRatios,
                                  std::span<Yen> allocated) {
    if (amount <= 0) return;
    if (const auto* shared = sharedWeightsOf(method)) {
        splitter_.addSplit(amount, *shared, allocated);
        return;
    }
    if (method != "manual") return;
    const auto parts = splitManually(amount, manualRatios);
    // `allocated` needs one entry per row, because manual rows index it by row position.
    for (std::size_t k = 0; k < manualRows_.size(); ++k) allocated[manualRows_[k].first] += parts[k];
}

std::unordered_map<Id, Yen> allocateCommonExpense(Yen amount, std::string_view method,
                                                  std::span<const ProductRevenueRow> rows,
                                                  const ManualRatios& manualRatios) {
    std::vector<Yen> allocated(rows.size(), 0);
    CommonExpenseSplitter(rows).addTo(amount, method, manualRatios, allocated);
    std::unordered_map<Id, Yen> byProduct;
    // += sums the shares of rows with the same product id, and every row's product gets an entry,
    // even when its share is 0.
    for (std::size_t i = 0; i < rows.size(); ++i) byProduct[rows[i].productId] += allocated[i];
    return byProduct;
}

}  // namespace velmora::calc
