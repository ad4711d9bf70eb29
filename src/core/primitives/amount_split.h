#pragma once

// Splitting a whole-yen amount over several receivers by their weights, so that the parts add up
// to the amount: order discounts and payment fees over an order's lines, and the split that a
// shared expense's allocation over products is built on.

#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "core/primitives/arithmetic.h"
#include "core/primitives/id_and_yen.h"

namespace velmora {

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
    void splitFractional(Yen amount, std::span<const double> weights, long double total, std::span<Yen> parts);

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

}  // namespace velmora
