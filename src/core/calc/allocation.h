#pragma once

// Splitting a whole-yen amount over several receivers: order discounts and payment fees over an
// order's lines, a shared expense over the products sold.

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/calc/arithmetic.h"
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

// The split of allocateByWeights writing into `parts` (as many as weights), with scratch space
// kept between calls so that a pass over many orders or expenses allocates memory only once.
class WeightSplitter {
 public:
  void split(Yen amount, std::span<const std::int64_t> weights, std::span<Yen> parts);
  void split(Yen amount, std::span<const double> weights, std::span<Yen> parts);

  // Adds the split to `parts`: many amounts split over the same weights sum up in place.
  void addSplit(Yen amount, std::span<const std::int64_t> weights, std::span<Yen> parts);

 private:
  void splitFractional(Yen amount, std::span<const double> weights, long double total,
                       std::span<Yen> parts);

  // The rests of the whole-weight divisions with their receivers, in 64 bits where the sum of
  // the weights fits, else in 128.
  std::vector<std::pair<std::int64_t, std::uint32_t>> rests_;
  std::vector<std::pair<__int128, std::uint32_t>> wideRests_;
  std::vector<long double> fractions_;
  std::vector<std::uint32_t> order_;
  std::vector<std::int64_t> wholeWeights_;
};

// One order line's shares of its order's discount, shipping income and payment fee.
struct OrderLineShares {
  Yen discount = 0;
  Yen shippingIncome = 0;
  Yen paymentFee = 0;

  friend bool operator==(const OrderLineShares&, const OrderLineShares&) = default;
};

// Splits an order's discount, shipping income and payment fee over its lines in proportion to
// the lines' subtotals (quantity x unit price), as allocateByWeights does, so that each amount's
// shares add up to the order's amount. When the subtotals add up to 0 or less (every line free),
// the lines share equally, the odd yen going to the first lines. An amount that is not above 0
// gives every line 0.
class OrderAmountSplitter {
 public:
  // One entry per line of the order, in line order; valid until the next call. `lines` are the
  // order's lines, each with a quantity and a unitPrice.
  template <class Lines>
  std::span<const OrderLineShares> split(Yen discount, Yen shippingIncome, Yen paymentFee, const Lines& lines) {
    weights_.clear();
    if (discount <= 0 && shippingIncome <= 0 && paymentFee <= 0) {
      shares_.assign(std::size(lines), {});
      return shares_;
    }
    for (const auto& line : lines) weights_.push_back(checkedMul(line.quantity, line.unitPrice));
    return splitByWeights(discount, shippingIncome, paymentFee);
  }

 private:
  // The split over the lines' subtotals in weights_, of amounts not all 0 or less.
  std::span<const OrderLineShares> splitByWeights(Yen discount, Yen shippingIncome, Yen paymentFee);

  WeightSplitter splitter_;
  std::vector<std::int64_t> weights_;
  std::vector<Yen> parts_;
  std::vector<OrderLineShares> shares_;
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
