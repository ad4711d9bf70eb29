#include "core/calc/allocation.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

namespace velmora::calc {

namespace {

bool isWholeWeight(double weight) {
  return std::isfinite(weight) && weight == std::trunc(weight) && std::fabs(weight) <= 0x1p62;
}

std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

// floor(numerator / total) and what remains, for total > 0. Numerators and totals below 2^53 go
// through a double reciprocal shared by all receivers instead of one integer division each; its
// quotient is off by at most one and is then corrected exactly. Kept inline in every loop over
// the receivers: a call per receiver costs more than the division.
template <class Wide>
[[gnu::always_inline]] inline void WeightSplitter::divide(Wide numerator, Wide total,
                                                          double reciprocal, Wide& base,
                                                          Wide& rest) {
  if constexpr (std::is_same_v<Wide, std::int64_t>) {
    base = static_cast<Wide>(static_cast<double>(numerator) * reciprocal);
  } else {
    (void)reciprocal;
    base = numerator / total;
  }
  rest = numerator - base * total;
  // One step each way without a branch (the usual error), then loops for the rare rest.
  const bool under = rest < 0;
  base -= under;
  rest += under ? total : 0;
  const bool over = rest >= total;
  base += over;
  rest -= over ? total : 0;
  while (rest < 0) {
    rest += total;
    --base;
  }
  while (rest >= total) {
    rest -= total;
    ++base;
  }
}

// Exact split for whole-number weights: numerator = amount * weight, base = floor(numerator /
// total), and the rest of that division orders the fractional parts without any rounding. The
// yen left over equal the sum of the fractions, so they are fewer than the receivers with a
// fraction: each of the first ones gets exactly one, and only those need to be found.
template <class Wide>
void WeightSplitter::splitWhole(Yen amount, std::span<const std::int64_t> weights, Wide total,
                                std::span<Yen> parts) {
  auto& fractions = fractionsOf<Wide>();
  fractions.resize(weights.size());
  order_.clear();
  const double reciprocal = 1.0 / static_cast<double>(total);
  Yen handedOut = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] == 0) continue;
    Wide base;
    Wide rest;
    divide<Wide>(static_cast<Wide>(amount) * weights[i], total, reciprocal, base, rest);
    parts[i] = static_cast<Yen>(base);
    handedOut += parts[i];
    if (rest > 0) {
      fractions[i] = rest;
      order_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const auto remainder = static_cast<std::size_t>(std::max<Yen>(0, amount - handedOut));
  if (remainder >= order_.size()) {  // only when amount * weight overflowed on absurd input
    for (const auto i : order_) ++parts[i];
    return;
  }
  if (remainder > 0) handOutToLargest<Wide>(remainder, static_cast<double>(total), parts);
}

// Gives one yen to each of the `count` receivers of order_ with the largest fractions (equal
// fractions: the earlier receiver first). Long lists are first spread over buckets by fraction
// with a non-decreasing mapping, so a bucket above another holds only larger fractions; only the
// bucket where the count runs out is then ordered exactly.
template <class Wide>
void WeightSplitter::handOutToLargest(std::size_t count, double total, std::span<Yen> parts) {
  const auto& fractions = fractionsOf<Wide>();
  const auto larger = [&fractions](std::uint32_t a, std::uint32_t b) {
    return fractions[a] != fractions[b] ? fractions[a] > fractions[b] : a < b;
  };
  std::span<std::uint32_t> undecided(order_);
  constexpr std::size_t kDirectLimit = 32;
  if (order_.size() > kDirectLimit) {
    const std::size_t buckets = std::bit_ceil(std::min<std::size_t>(order_.size(), 1u << 16));
    const double scale = static_cast<double>(buckets) / total;
    counts_.assign(buckets, 0);
    bucketOf_.resize(order_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) {
      const double position = static_cast<double>(fractions[order_[k]]) * scale;
      bucketOf_[k] = static_cast<std::uint32_t>(std::min(position, static_cast<double>(buckets - 1)));
      ++counts_[bucketOf_[k]];
    }
    std::size_t threshold = buckets - 1;
    std::size_t above = 0;
    while (above + counts_[threshold] < count) above += counts_[threshold--];
    // Fractions fall above or at the threshold at random; both tests are kept free of branches.
    ties_.resize(order_.size());
    std::size_t tied = 0;
    for (std::size_t k = 0; k < order_.size(); ++k) {
      parts[order_[k]] += bucketOf_[k] > threshold;
      ties_[tied] = order_[k];
      tied += bucketOf_[k] == threshold;
    }
    count -= above;
    undecided = std::span(ties_).first(tied);
  }
  if (undecided.size() > kDirectLimit) {
    std::nth_element(undecided.begin(), undecided.begin() + (count - 1), undecided.end(), larger);
  } else {
    // A few receivers (the lines of one order): bring the largest to the front one by one.
    for (std::size_t k = 0; k < count; ++k) {
      std::iter_swap(undecided.begin() + k,
                     std::min_element(undecided.begin() + k, undecided.end(), larger));
    }
  }
  for (std::size_t k = 0; k < count; ++k) ++parts[undecided[k]];
}

// Fractional weights go through long double. Rounding can then leave a remainder outside
// 0..receivers-1: the yen are handed out along the order again from its start, or taken back from
// its end, so the parts still add up to the amount.
void WeightSplitter::splitFractional(Yen amount, std::span<const double> weights,
                                     long double total, std::span<Yen> parts) {
  fractions_.resize(weights.size());
  order_.resize(weights.size());
  Yen handedOut = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const double weight = std::isfinite(weights[i]) ? weights[i] : 0.0;
    const long double exact = static_cast<long double>(amount) * weight / total;
    const long double base = std::floor(exact);
    parts[i] = static_cast<Yen>(base);
    handedOut += parts[i];
    fractions_[i] = exact - base;
    order_[i] = static_cast<std::uint32_t>(i);
  }
  std::stable_sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return fractions_[a] > fractions_[b];
  });
  Yen remainder = amount - handedOut;
  for (std::size_t i = 0; remainder > 0; --remainder, i = (i + 1) % order_.size()) {
    ++parts[order_[i]];
  }
  for (std::size_t i = order_.size(); remainder < 0; ++remainder) {
    i = (i == 0 ? order_.size() : i) - 1;
    --parts[order_[i]];
  }
}

namespace {

struct WholeTotals {
  __int128 total = 0;
  std::uint64_t largest = 1;  // the largest magnitude of a weight, at least 1

  // 64-bit arithmetic (through the reciprocal) serves whenever every amount * weight stays below
  // 2^53.
  bool fitInDouble(Yen amount) const {
    constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
    return total <= static_cast<__int128>(kExactInDouble) &&
           static_cast<unsigned __int128>(amount) * largest <= kExactInDouble;
  }
};

WholeTotals wholeTotalsOf(std::span<const std::int64_t> weights) {
  WholeTotals totals;
  for (const auto w : weights) {
    totals.total += w;
    totals.largest = std::max(totals.largest, magnitude(w));
  }
  return totals;
}

}  // namespace

void WeightSplitter::split(Yen amount, std::span<const std::int64_t> weights,
                           std::span<Yen> parts) {
  std::fill(parts.begin(), parts.end(), 0);
  if (amount <= 0) return;
  const WholeTotals totals = wholeTotalsOf(weights);
  if (totals.total <= 0) return;
  if (weights.size() == 1) {  // one receiver with a weight above 0 takes everything
    parts[0] = amount;
    return;
  }
  if (totals.fitInDouble(amount)) {
    splitWhole<std::int64_t>(amount, weights, static_cast<std::int64_t>(totals.total), parts);
  } else {
    splitWhole<__int128>(amount, weights, totals.total, parts);
  }
}

// The receiver gets its floor and, when it has a fraction, one yen more if fewer receivers than
// the yen left over rank before it (a larger fraction, or an equal one earlier). One pass over the
// receivers counts both, where the whole split would also order them.
Yen WeightSplitter::partOf(Yen amount, std::span<const std::int64_t> weights,
                           std::size_t receiver) {
  const WholeTotals totals = wholeTotalsOf(weights);
  if (amount <= 0 || totals.total <= 0 || weights.size() == 1 || !totals.fitInDouble(amount)) {
    wholeParts_.resize(weights.size());
    split(amount, weights, wholeParts_);
    return wholeParts_[receiver];
  }
  const auto total = static_cast<std::int64_t>(totals.total);
  const double reciprocal = 1.0 / static_cast<double>(total);
  std::int64_t ownBase;
  std::int64_t ownRest;
  divide<std::int64_t>(amount * weights[receiver], total, reciprocal, ownBase, ownRest);
  if (ownRest == 0) return ownBase;
  Yen handedOut = 0;
  std::size_t ahead = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    std::int64_t base;
    std::int64_t rest;
    divide<std::int64_t>(amount * weights[i], total, reciprocal, base, rest);
    handedOut += base;
    // Bitwise, not short-circuit: the comparisons fall at random, so branches would mispredict.
    ahead += static_cast<std::size_t>((rest > ownRest) | ((rest == ownRest) & (i < receiver)));
  }
  // Exact here, so the yen left over are fewer than the fractions.
  return ownBase + (static_cast<std::size_t>(amount - handedOut) > ahead);
}

void WeightSplitter::split(Yen amount, std::span<const double> weights, std::span<Yen> parts) {
  if (std::all_of(weights.begin(), weights.end(), isWholeWeight)) {
    wholeWeights_.assign(weights.begin(), weights.end());
    split(amount, wholeWeights_, parts);
    return;
  }
  std::fill(parts.begin(), parts.end(), 0);
  long double total = 0;
  for (const auto w : weights) total += std::isfinite(w) ? w : 0.0;
  if (amount > 0 && total > 0) splitFractional(amount, weights, total, parts);
}

std::vector<Yen> allocateByWeights(Yen amount, std::span<const std::int64_t> weights) {
  std::vector<Yen> parts(weights.size());
  WeightSplitter().split(amount, weights, parts);
  return parts;
}

std::vector<Yen> allocateByWeights(Yen amount, std::span<const double> weights) {
  std::vector<Yen> parts(weights.size());
  WeightSplitter().split(amount, weights, parts);
  return parts;
}

std::vector<Yen> allocateAmount(Yen amount, std::span<const std::int64_t> weights) {
  return allocateByWeights(amount, weights);
}

std::vector<Yen> allocateAmount(Yen amount, std::span<const double> weights) {
  return allocateByWeights(amount, weights);
}

ManualRatios manualRatiosOf(const AllocationRatios& ratios) {
  ManualRatios byProduct;
  for (const auto& [key, weight] : ratios) {
    Id id = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error == std::errc() && end == key.data() + key.size() && std::to_string(id) == key) {
      byProduct[id] = weight;
    }
  }
  return byProduct;
}

CommonExpenseSplitter::CommonExpenseSplitter(std::span<const ProductRevenueRow> rows)
    : parts_(rows.size()) {
  revenueWeights_.reserve(rows.size());
  quantityWeights_.reserve(rows.size());
  for (const auto& row : rows) {
    rowOfProduct_.insert(row.productId);
    revenueWeights_.push_back(row.revenue);
    quantityWeights_.push_back(row.quantity);
  }
}

const std::vector<std::int64_t>* CommonExpenseSplitter::sharedWeightsOf(
    std::string_view method) const {
  return method == "revenue"    ? &revenueWeights_
         : method == "quantity" ? &quantityWeights_
                                : nullptr;
}

Yen CommonExpenseSplitter::partOf(Yen amount, std::string_view method,
                                  const ManualRatios& manualRatios, std::size_t row) {
  if (amount <= 0) return 0;
  if (const auto* weights = sharedWeightsOf(method)) return splitter_.partOf(amount, *weights, row);
  // Manual ratios name a few rows: their whole split is cheap.
  allocated_.assign(parts_.size(), 0);
  addTo(amount, method, manualRatios, allocated_);
  return allocated_[row];
}

void CommonExpenseSplitter::addTo(Yen amount, std::string_view method,
                                  const ManualRatios& manualRatios, std::span<Yen> allocated) {
  if (amount <= 0) return;
  if (const auto* weights = sharedWeightsOf(method)) {
    splitter_.split(amount, *weights, parts_);
    for (std::size_t i = 0; i < parts_.size(); ++i) allocated[i] += parts_[i];
    return;
  }
  if (method != "manual") return;
  // Rows without a ratio weigh 0 and can receive nothing, so only the rows named by the ratios
  // take part, in row order so that equal fractions keep it.
  manualRows_.clear();
  for (const auto& [productId, weight] : manualRatios) {
    const auto row = rowOfProduct_.find(productId);
    if (row != IdIndex::kAbsent) manualRows_.emplace_back(row, weight);
  }
  std::sort(manualRows_.begin(), manualRows_.end());
  manualWeights_.clear();
  for (const auto& entry : manualRows_) manualWeights_.push_back(entry.second);
  const std::span<Yen> parts = std::span(parts_).first(manualRows_.size());
  splitter_.split(amount, manualWeights_, parts);
  for (std::size_t k = 0; k < manualRows_.size(); ++k) allocated[manualRows_[k].first] += parts[k];
}

std::unordered_map<Id, Yen> allocateCommonExpense(Yen amount, std::string_view method,
                                                  std::span<const ProductRevenueRow> rows,
                                                  const ManualRatios& manualRatios) {
  std::vector<Yen> allocated(rows.size(), 0);
  CommonExpenseSplitter(rows).addTo(amount, method, manualRatios, allocated);
  std::unordered_map<Id, Yen> byProduct;
  for (std::size_t i = 0; i < rows.size(); ++i) byProduct[rows[i].productId] += allocated[i];
  return byProduct;
}

}  // namespace velmora::calc
