#include "core/calc/allocation.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "core/calc/arithmetic.h"
#include "core/calc/invariant_divisor.h"

namespace velmora::calc {

namespace {

bool isWholeWeight(double weight) {
  return std::isfinite(weight) && weight == std::trunc(weight) && std::fabs(weight) <= 0x1p62;
}

std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// Scratch space only grows: short splits between long ones would otherwise have it cleared
// anew each time it grows back.
template <class T>
void growTo(std::vector<T>& scratch, std::size_t size) {
  if (scratch.size() < size) scratch.resize(size);
}

}  // namespace

namespace {

// amount * weight divided by the total: the floor and its rest, for whole weights.
//
// When no weight is below 0 and every amount * weight stays below 2^64, unsigned 64-bit
// arithmetic serves, and the division goes through a multiplication by the total's reciprocal
// worked out once (a division instruction per receiver would cost more than the rest of the
// split).
struct NarrowDivision {
  using Wide = std::int64_t;
  std::uint64_t amount;
  InvariantDivisor total;

  [[gnu::always_inline]] void operator()(std::int64_t weight, Wide& base, Wide& rest) const {
    const std::uint64_t numerator = amount * static_cast<std::uint64_t>(weight);
    const std::uint64_t quotient = total.quotient(numerator);
    base = static_cast<Wide>(quotient);
    rest = static_cast<Wide>(numerator - quotient * total.divisor());
  }
};

// Any other whole weights (negative ones, huge products): 128-bit division, rounded down.
struct WideDivision {
  using Wide = __int128;
  __int128 amount;
  __int128 total;

  void operator()(std::int64_t weight, Wide& base, Wide& rest) const {
    const __int128 numerator = amount * weight;
    base = floorDiv(numerator, total);
    rest = numerator - base * total;
  }
};

}  // namespace

// Exact split for whole-number weights, added to `parts`: numerator = amount * weight, base =
// floor(numerator / total), and the rest of that division orders the fractional parts without
// any rounding. The yen left over equal the sum of the fractions, so they are fewer than the
// receivers with a fraction: each of the first ones gets exactly one, and only those need to be
// found. A weight of 0 leaves a fraction of 0, which is never among them.
//
// To find them, long lists are spread over buckets by fraction with a non-decreasing mapping
// while the bases are worked out (see handOutByBuckets). A short list is one bucket.
template <class Division>
void WeightSplitter::addSplitWhole(Yen amount, std::span<const std::int64_t> weights,
                                   const Division& divide, double total, std::span<Yen> parts) {
  using Wide = typename Division::Wide;
  const std::size_t receivers = weights.size();
  auto& fractions = fractionsOf<Wide>();
  growTo(fractions, receivers);
  const std::size_t buckets = receivers > kDirectLimit ? receivers / 4 : 1;
  const double scale = static_cast<double>(buckets) / total;
  const auto lastBucket = static_cast<double>(buckets - 1);
  counts_.assign(buckets, 0);
  growTo(bucketOf_, receivers);
  Yen handedOut = 0;
  for (std::size_t i = 0; i < receivers; ++i) {
    Wide base;
    Wide rest;
    divide(weights[i], base, rest);
    parts[i] += static_cast<Yen>(base);
    handedOut += static_cast<Yen>(base);
    fractions[i] = rest;
    bucketOf_[i] = static_cast<std::uint32_t>(std::min(static_cast<double>(rest) * scale, lastBucket));
    ++counts_[bucketOf_[i]];
  }
  const auto count = static_cast<std::size_t>(std::max<Yen>(0, amount - handedOut));
  if (count == 0) return;
  if constexpr (!std::is_same_v<Wide, std::int64_t>) {
    // Only here can a base overflow (on absurd input) and leave more yen than fractions.
    const auto withFraction = static_cast<std::size_t>(
        std::count_if(fractions.begin(), fractions.begin() + receivers,
                      [](Wide rest) { return rest > 0; }));
    if (count >= withFraction) {
      for (std::size_t i = 0; i < receivers; ++i) parts[i] += fractions[i] > 0;
      return;
    }
  }
  handOutByBuckets<Wide>(count, parts, [](std::size_t) {});
}

// The same split over prepared weights through their shares (see PreparedWeights): amount * share
// is amount * weight * 2^64 / total less something below `amount`, so its high half is the base
// and its low half the fraction scaled by 2^64, both exact unless the low half lies within
// `amount` below a bucket's upper edge (the top one being the next whole yen). Those few
// receivers, and the ones ordered within a bucket, are divided exactly.
void WeightSplitter::addSplitByShares(Yen amount, const PreparedWeights& prepared,
                                      std::span<Yen> parts, unsigned bucketBits) {
  const auto weights = prepared.weights();
  const auto shares = prepared.shares();
  const std::size_t receivers = weights.size();
  const unsigned shift = 64 - bucketBits;
  const std::uint64_t withinBucket = (std::uint64_t{1} << shift) - 1;
  const auto unsignedAmount = static_cast<std::uint64_t>(amount);
  const std::uint64_t nearEdge = withinBucket + 1 - unsignedAmount;
  const auto total = static_cast<std::uint64_t>(prepared.totals().total);
  const NarrowDivision divide{unsignedAmount, InvariantDivisor(total)};
  counts_.assign(std::size_t{1} << bucketBits, 0);
  growTo(bucketOf_, receivers);
  Yen handedOut = 0;
  for (std::size_t i = 0; i < receivers; ++i) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(unsignedAmount) * shares[i];
    auto base = static_cast<std::int64_t>(scaled >> 64);
    const auto fraction = static_cast<std::uint64_t>(scaled);
    auto bucket = static_cast<std::uint32_t>(fraction >> shift);
    if ((fraction & withinBucket) > nearEdge) [[unlikely]] {
      std::int64_t rest;
      divide(weights[i], base, rest);
      bucket = static_cast<std::uint32_t>(
          (static_cast<unsigned __int128>(rest) << bucketBits) / total);
    }
    parts[i] += base;
    handedOut += base;
    bucketOf_[i] = bucket;
    ++counts_[bucket];
  }
  const auto count = static_cast<std::size_t>(amount - handedOut);
  if (count == 0) return;
  auto& fractions = fractionsOf<std::int64_t>();
  growTo(fractions, receivers);
  handOutByBuckets<std::int64_t>(count, parts, [&](std::size_t i) {
    std::int64_t base;
    divide(weights[i], base, fractions[i]);
  });
}

// Gives one yen each to the `count` receivers with the largest fractions (equal fractions: the
// earlier receiver first). bucketOf_ and counts_ hold the receivers' buckets by a non-decreasing
// mapping of their fractions, so a bucket above another holds only larger fractions; only the
// bucket where the yen run out is ordered exactly, by the rests in fractionsOf<Wide>(), which
// `fillRest(i)` writes for each receiver there when they are not known yet.
template <class Wide, class FillRest>
void WeightSplitter::handOutByBuckets(std::size_t count, std::span<Yen> parts, FillRest fillRest) {
  std::size_t threshold = counts_.size() - 1;
  std::size_t above = 0;
  while (above + counts_[threshold] < count) above += counts_[threshold--];
  // Fractions fall above the threshold at random: that test is kept free of branches. Few fall
  // at the threshold.
  ties_.clear();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::uint32_t bucket = bucketOf_[i];
    parts[i] += bucket > threshold;
    if (bucket != threshold) [[likely]] continue;
    fillRest(i);
    ties_.push_back(static_cast<std::uint32_t>(i));
  }
  count -= above;
  const std::span<std::uint32_t> undecided(ties_);
  const auto& fractions = fractionsOf<Wide>();
  const auto larger = [&fractions](std::uint32_t a, std::uint32_t b) {
    return fractions[a] != fractions[b] ? fractions[a] > fractions[b] : a < b;
  };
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

WeightTotals WeightTotals::of(std::span<const std::int64_t> weights) {
  WeightTotals totals;
  for (const auto w : weights) {
    totals.total += w;
    totals.largest = std::max(totals.largest, magnitude(w));
    totals.anyNegative |= w < 0;
  }
  return totals;
}

bool WeightTotals::fitIn64Bits(Yen amount) const {
  return !anyNegative && amount > 0 && total < (static_cast<__int128>(1) << 63) &&
         static_cast<unsigned __int128>(amount) * largest < (static_cast<unsigned __int128>(1) << 64);
}

PreparedWeights::PreparedWeights(std::vector<std::int64_t> weights)
    : weights_(std::move(weights)), totals_(WeightTotals::of(weights_)) {
  // Every share must stay below 1: no weight may hold the whole total.
  const bool sharesServe = !totals_.anyNegative && totals_.total > 0 &&
                           totals_.total < (static_cast<__int128>(1) << 63) &&
                           static_cast<__int128>(totals_.largest) < totals_.total;
  if (!sharesServe) return;
  const auto total = static_cast<std::uint64_t>(totals_.total);
  shares_.reserve(weights_.size());
  for (const auto w : weights_) {
    shares_.push_back(
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(w) << 64) / total));
  }
}

// Buckets for the split by shares: about a quarter as many as receivers, as a power of two.
unsigned WeightSplitter::bucketBitsFor(std::size_t receivers) {
  return std::min(16u, static_cast<unsigned>(std::bit_width(receivers / 4)));
}

bool WeightSplitter::sharesServe(Yen amount, const PreparedWeights& prepared) {
  const std::size_t receivers = prepared.weights().size();
  return !prepared.shares().empty() && receivers > kDirectLimit &&
         prepared.totals().fitIn64Bits(amount) &&
         static_cast<std::uint64_t>(amount) < std::uint64_t{1} << (64 - bucketBitsFor(receivers));
}

void WeightSplitter::addSplit(Yen amount, const PreparedWeights& prepared, std::span<Yen> parts) {
  if (sharesServe(amount, prepared)) {
    addSplitByShares(amount, prepared, parts, bucketBitsFor(parts.size()));
  } else {
    addSplit(amount, prepared.weights(), prepared.totals(), parts);
  }
}

// As partOf by division, with each other receiver's base and fraction read from amount * share
// (see addSplitByShares): its scaled fraction lies in [low half, low half + amount), the
// receiver's own in [ownScaled, ownScaled + 1). Only where those can overlap, or the base is in
// doubt, is a receiver divided exactly.
Yen WeightSplitter::partOf(Yen amount, const PreparedWeights& prepared, std::size_t receiver) {
  const auto weights = prepared.weights();
  if (!sharesServe(amount, prepared)) {
    return partOf(amount, weights, prepared.totals(), receiver);
  }
  const auto shares = prepared.shares();
  const auto unsignedAmount = static_cast<std::uint64_t>(amount);
  const auto total = static_cast<std::uint64_t>(prepared.totals().total);
  const NarrowDivision divide{unsignedAmount, InvariantDivisor(total)};
  std::int64_t ownBase;
  std::int64_t ownRest;
  divide(weights[receiver], ownBase, ownRest);
  if (ownRest == 0) return ownBase;
  const auto ownScaled =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(ownRest) << 64) / total);
  // Low halves from here to ownScaled may fall on either side; above the base edge the base
  // itself may be one more. Unsigned arithmetic wraps both tests into one range each.
  const std::uint64_t doubtFrom = ownScaled + 1 - unsignedAmount;
  const std::uint64_t baseEdge = 0 - unsignedAmount;
  Yen handedOut = 0;
  std::size_t ahead = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(unsignedAmount) * shares[i];
    const auto fraction = static_cast<std::uint64_t>(scaled);
    if ((fraction > baseEdge) | (fraction - doubtFrom < unsignedAmount)) [[unlikely]] {
      std::int64_t base;
      std::int64_t rest;
      divide(weights[i], base, rest);
      handedOut += base;
      ahead += static_cast<std::size_t>(rest > ownRest || (rest == ownRest && i < receiver));
      continue;
    }
    handedOut += static_cast<std::int64_t>(scaled >> 64);
    ahead += static_cast<std::size_t>(fraction > ownScaled);
  }
  return ownBase + (static_cast<std::size_t>(amount - handedOut) > ahead);
}

void WeightSplitter::split(Yen amount, std::span<const std::int64_t> weights,
                           std::span<Yen> parts) {
  std::fill(parts.begin(), parts.end(), 0);
  addSplit(amount, weights, WeightTotals::of(weights), parts);
}

void WeightSplitter::addSplit(Yen amount, std::span<const std::int64_t> weights,
                              const WeightTotals& totals, std::span<Yen> parts) {
  if (amount <= 0 || totals.total <= 0) return;
  if (weights.size() == 1) {  // one receiver with a weight above 0 takes everything
    parts[0] += amount;
    return;
  }
  const auto total = static_cast<double>(totals.total);
  if (totals.fitIn64Bits(amount)) {
    const NarrowDivision divide{static_cast<std::uint64_t>(amount),
                                InvariantDivisor(static_cast<std::uint64_t>(totals.total))};
    addSplitWhole(amount, weights, divide, total, parts);
  } else {
    addSplitWhole(amount, weights, WideDivision{amount, totals.total}, total, parts);
  }
}

// The receiver gets its floor and, when it has a fraction, one yen more if fewer receivers than
// the yen left over rank before it (a larger fraction, or an equal one earlier). One pass over the
// receivers counts both, where the whole split would also order them.
Yen WeightSplitter::partOf(Yen amount, std::span<const std::int64_t> weights,
                           const WeightTotals& totals, std::size_t receiver) {
  if (totals.total <= 0 || weights.size() == 1 || !totals.fitIn64Bits(amount)) {
    wholeParts_.assign(weights.size(), 0);
    addSplit(amount, weights, totals, wholeParts_);
    return wholeParts_[receiver];
  }
  const NarrowDivision divide{static_cast<std::uint64_t>(amount),
                              InvariantDivisor(static_cast<std::uint64_t>(totals.total))};
  std::int64_t ownBase;
  std::int64_t ownRest;
  divide(weights[receiver], ownBase, ownRest);
  if (ownRest == 0) return ownBase;
  Yen handedOut = 0;
  std::size_t ahead = 0;
  // Receivers before this one rank ahead with an equal fraction too, the later ones (and this
  // one) only with a larger one. The comparisons fall at random, so they are counted without
  // branches.
  const auto count = [&](std::size_t from, std::size_t to, auto ranksAhead) {
    for (std::size_t i = from; i < to; ++i) {
      std::int64_t base;
      std::int64_t rest;
      divide(weights[i], base, rest);
      handedOut += base;
      ahead += static_cast<std::size_t>(ranksAhead(rest));
    }
  };
  count(0, receiver, [ownRest](std::int64_t rest) { return rest >= ownRest; });
  count(receiver, weights.size(), [ownRest](std::int64_t rest) { return rest > ownRest; });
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

namespace {

std::vector<std::int64_t> weightsOf(std::span<const ProductRevenueRow> rows,
                                    std::int64_t ProductRevenueRow::*weight) {
  std::vector<std::int64_t> weights;
  weights.reserve(rows.size());
  for (const auto& row : rows) weights.push_back(row.*weight);
  return weights;
}

}  // namespace

CommonExpenseSplitter::CommonExpenseSplitter(std::span<const ProductRevenueRow> rows)
    : byRevenue_(weightsOf(rows, &ProductRevenueRow::revenue)),
      byQuantity_(weightsOf(rows, &ProductRevenueRow::quantity)) {
  for (const auto& row : rows) rowOfProduct_.insert(row.productId);
}

const PreparedWeights* CommonExpenseSplitter::sharedWeightsOf(std::string_view method) const {
  return method == "revenue"    ? &byRevenue_
         : method == "quantity" ? &byQuantity_
                                : nullptr;
}

// Rows without a ratio weigh 0 and can receive nothing, so only the rows named by the ratios
// take part, in row order so that equal fractions keep it.
std::span<const Yen> CommonExpenseSplitter::splitManually(Yen amount,
                                                          const ManualRatios& manualRatios) {
  manualRows_.clear();
  for (const auto& [productId, weight] : manualRatios) {
    const auto row = rowOfProduct_.find(productId);
    if (row != IdIndex::kAbsent) manualRows_.emplace_back(row, weight);
  }
  std::sort(manualRows_.begin(), manualRows_.end());
  manualWeights_.clear();
  for (const auto& entry : manualRows_) manualWeights_.push_back(entry.second);
  manualParts_.resize(manualRows_.size());
  splitter_.split(amount, manualWeights_, manualParts_);
  return manualParts_;
}

Yen CommonExpenseSplitter::partOf(Yen amount, std::string_view method,
                                  const ManualRatios& manualRatios, std::size_t row) {
  if (amount <= 0) return 0;
  if (const auto* shared = sharedWeightsOf(method)) {
    return splitter_.partOf(amount, *shared, row);
  }
  if (method != "manual") return 0;
  const auto parts = splitManually(amount, manualRatios);
  for (std::size_t k = 0; k < manualRows_.size(); ++k) {
    if (manualRows_[k].first == row) return parts[k];
  }
  return 0;
}

void CommonExpenseSplitter::addTo(Yen amount, std::string_view method,
                                  const ManualRatios& manualRatios, std::span<Yen> allocated) {
  if (amount <= 0) return;
  if (const auto* shared = sharedWeightsOf(method)) {
    splitter_.addSplit(amount, *shared, allocated);
    return;
  }
  if (method != "manual") return;
  const auto parts = splitManually(amount, manualRatios);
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
