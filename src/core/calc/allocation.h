#pragma once

// Splitting a whole-yen amount over several receivers: order discounts and payment fees over an
// order's lines, a shared expense over the products sold.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/calc/id_index.h"
#include "core/data/records.h"

namespace velmora::calc {

// Largest-remainder split: each receiver gets the floor of amount * weight / sum of weights, and
// the yen left over go one each to the largest fractional parts, equal fractions in input order.
// The parts always add up to the amount; when the amount or the sum of the weights is not above
// 0, every part is 0. Whole-number weights are split exactly; weights that are not finite count
// as 0.
std::vector<Yen> allocateByWeights(Yen amount, std::span<const std::int64_t> weights);
std::vector<Yen> allocateByWeights(Yen amount, std::span<const double> weights);

// The same split, under the name used for an order's discount and payment fee over its lines.
std::vector<Yen> allocateAmount(Yen amount, std::span<const std::int64_t> weights);
std::vector<Yen> allocateAmount(Yen amount, std::span<const double> weights);

// What decides how whole weights are split: their sum, their largest magnitude and their signs.
struct WeightTotals {
  __int128 total = 0;
  std::uint64_t largest = 1;  // at least 1
  bool anyNegative = false;

  static WeightTotals of(std::span<const std::int64_t> weights);

  // Unsigned 64-bit arithmetic serves when no weight is below 0, the amount is above 0, the
  // total is below 2^63 and every amount * weight below 2^64.
  bool fitIn64Bits(Yen amount) const;
};

// Whole weights prepared once for splitting many amounts over them. Besides their totals, each
// weight's share of the total as a binary fraction of 64 bits, rounded down: a split then needs
// a multiplication per receiver where it would otherwise need a division. No shares when a
// weight is below 0, the total not in 1..2^63-1, or one weight holds the whole total.
class PreparedWeights {
 public:
  explicit PreparedWeights(std::vector<std::int64_t> weights);

  std::span<const std::int64_t> weights() const { return weights_; }
  const WeightTotals& totals() const { return totals_; }
  std::span<const std::uint64_t> shares() const { return shares_; }

 private:
  std::vector<std::int64_t> weights_;
  WeightTotals totals_;
  std::vector<std::uint64_t> shares_;
};

// The split of allocateByWeights writing into `parts` (as many as weights), with scratch space
// kept between calls so that a pass over many orders or expenses allocates memory only once.
class WeightSplitter {
 public:
  void split(Yen amount, std::span<const std::int64_t> weights, std::span<Yen> parts);
  void split(Yen amount, std::span<const double> weights, std::span<Yen> parts);

  // Adds the split to `parts`: many amounts split over the same weights sum up in place.
  void addSplit(Yen amount, const PreparedWeights& weights, std::span<Yen> parts);

  // parts[receiver] of split(amount, weights, parts), found from the receiver's rank among the
  // fractions, without ordering them.
  Yen partOf(Yen amount, const PreparedWeights& weights, std::size_t receiver);

 private:
  // Lists up to this long are ordered directly rather than through buckets.
  static constexpr std::size_t kDirectLimit = 32;

  void addSplit(Yen amount, std::span<const std::int64_t> weights, const WeightTotals& totals,
                std::span<Yen> parts);
  Yen partOf(Yen amount, std::span<const std::int64_t> weights, const WeightTotals& totals,
             std::size_t receiver);
  template <class Division>
  void addSplitWhole(Yen amount, std::span<const std::int64_t> weights, const Division& divide,
                     double total, std::span<Yen> parts);
  static unsigned bucketBitsFor(std::size_t receivers);
  static bool sharesServe(Yen amount, const PreparedWeights& prepared);
  void addSplitByShares(Yen amount, const PreparedWeights& prepared, std::span<Yen> parts,
                        unsigned bucketBits);
  template <class Wide, class FillRest>
  void handOutByBuckets(std::size_t count, std::span<Yen> parts, FillRest fillRest);
  template <class Wide>
  std::vector<Wide>& fractionsOf() {
    if constexpr (std::is_same_v<Wide, std::int64_t>) {
      return narrowFractions_;
    } else {
      return wideFractions_;
    }
  }
  void splitFractional(Yen amount, std::span<const double> weights, long double total,
                       std::span<Yen> parts);

  // Fractional parts of whole-weight splits, as the rests of the divisions, by receiver.
  std::vector<std::int64_t> narrowFractions_;
  std::vector<__int128> wideFractions_;
  std::vector<long double> fractions_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> bucketOf_;
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> ties_;
  std::vector<std::int64_t> wholeWeights_;
  std::vector<Yen> wholeParts_;
};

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
  void addTo(Yen amount, std::string_view method, const ManualRatios& manualRatios,
             std::span<Yen> allocated);

  // The part of the row `row` alone, as addTo would add it.
  Yen partOf(Yen amount, std::string_view method, const ManualRatios& manualRatios,
             std::size_t row);

 private:
  // The weights by revenue and by quantity are the same for every expense.
  // The weights of a method that weighs every row the same for every expense; none for others.
  const PreparedWeights* sharedWeightsOf(std::string_view method) const;
  // Splits by manual ratios over the rows they name (manualRows_): their parts, in that order.
  std::span<const Yen> splitManually(Yen amount, const ManualRatios& manualRatios);

  IdIndex rowOfProduct_;
  PreparedWeights byRevenue_;
  PreparedWeights byQuantity_;
  WeightSplitter splitter_;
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
