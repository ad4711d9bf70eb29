#include "core/primitives/amount_split.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/primitives/arithmetic.h"

namespace velmora {

namespace {

bool isWholeWeight(double weight) {
    return std::isfinite(weight) && weight == std::trunc(weight) && std::fabs(weight) <= 0x1p62;
}

// floor(amount * weight / total) and the rest of that division, in [0, total), for total > 0.
// A plain 64-bit division wherever the product and the total fit, as they do for any real shop's
// figures; 128 bits otherwise.
struct Share {
    __int128 base;
    __int128 rest;
};
Share shareOf(Yen amount, std::int64_t weight, __int128 total) {
    std::int64_t numerator = 0;
    if (total <= std::numeric_limits<std::int64_t>::max() && !__builtin_mul_overflow(amount, weight, &numerator)) {
        const auto divisor = static_cast<std::int64_t>(total);
        std::int64_t base = numerator / divisor;
        std::int64_t rest = numerator % divisor;
        if (rest < 0) {
            --base;
            rest += divisor;
        }
        return {base, rest};
    }
    const __int128 wide = static_cast<__int128>(amount) * weight;
    const __int128 base = floorDiv(wide, total);
    return {base, wide - base * total};
}

// Adds the exact split to `parts`: base = floor(amount * weight / total), and the rest of that
// division orders the fractional parts without any rounding. The yen left over equal the sum of
// the fractions divided by the total, so they are fewer than the receivers with a fraction: only
// which receivers come first matters, not their order among themselves. `Rest` holds every rest
// below the total.
template <class Rest>
void splitExactly(Yen amount, std::span<const std::int64_t> weights, __int128 total,
                  std::vector<std::pair<Rest, std::uint32_t>>& rests, std::span<Yen> parts) {
    rests.clear();
    Yen handedOut = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const auto [base, rest] = shareOf(amount, weights[i], total);
        parts[i] += static_cast<Yen>(base);
        handedOut += static_cast<Yen>(base);
        rests.emplace_back(static_cast<Rest>(rest), static_cast<std::uint32_t>(i));
    }
    // Only absurd weights (a base beyond 64 bits) could leave more yen than receivers.
    const auto left = static_cast<std::size_t>(std::clamp<Yen>(amount - handedOut, 0, static_cast<Yen>(rests.size())));
    // Larger rests first, equal rests in input order: a strict order, so the first `left` are
    // always the same receivers.
    std::nth_element(
        rests.begin(), rests.begin() + static_cast<std::ptrdiff_t>(left), rests.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    for (std::size_t k = 0; k < left; ++k) ++parts[rests[k].second];
}

}  // namespace

void WeightSplitter::addSplit(Yen amount, std::span<const std::int64_t> weights, std::span<Yen> parts) {
    __int128 total = 0;
    for (const auto w : weights) total += w;
    if (amount <= 0 || total <= 0) return;
    // Rests in 64 bits where the total fits: half the memory and plain comparisons to select from.
    if (total <= std::numeric_limits<std::int64_t>::max()) {
        splitExactly(amount, weights, total, rests_, parts);
    } else {
        splitExactly(amount, weights, total, wideRests_, parts);
    }
}

// Fractional weights go through long double. Rounding can then leave a remainder outside
// 0..receivers-1: the yen are handed out along the order again from its start, or taken back from
// its end, so the parts still add up to the amount.
void WeightSplitter::splitFractional(Yen amount, std::span<const double> weights, long double total,
                                     std::span<Yen> parts) {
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
    std::stable_sort(order_.begin(), order_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return fractions_[a] > fractions_[b]; });
    Yen remainder = amount - handedOut;
    for (std::size_t i = 0; remainder > 0; --remainder, i = (i + 1) % order_.size()) {
        ++parts[order_[i]];
    }
    for (std::size_t i = order_.size(); remainder < 0; ++remainder) {
        i = (i == 0 ? order_.size() : i) - 1;
        --parts[order_[i]];
    }
}

void WeightSplitter::split(Yen amount, std::span<const std::int64_t> weights, std::span<Yen> parts) {
    std::fill(parts.begin(), parts.end(), 0);
    addSplit(amount, weights, parts);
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

std::span<const OrderLineShares> OrderAmountSplitter::splitByWeights(Yen discount, Yen shippingIncome, Yen paymentFee) {
    const std::size_t count = weights_.size();
    shares_.assign(count, {});
    if (count == 0) return shares_;
    __int128 total = 0;
    for (const auto weight : weights_) total += weight;
    // Free lines only: proportions say nothing, yet the order's amounts still belong to its lines.
    if (total <= 0) std::fill(weights_.begin(), weights_.end(), 1);
    parts_.resize(count);
    const auto splitInto = [&](Yen amount, Yen OrderLineShares::*share) {
        splitter_.split(amount, weights_, parts_);
        for (std::size_t i = 0; i < count; ++i) shares_[i].*share = parts_[i];
    };
    splitInto(discount, &OrderLineShares::discount);
    splitInto(shippingIncome, &OrderLineShares::shippingIncome);
    splitInto(paymentFee, &OrderLineShares::paymentFee);
    return shares_;
}

}  // namespace velmora
