#include "core/primitives/amount_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "core/data/records.h"

namespace velmora {
namespace {

// The largest-remainder rule written out plainly, in 128-bit integers and a full stable sort.
std::vector<Yen> referenceSplit(Yen amount, const std::vector<std::int64_t>& weights) {
    std::vector<Yen> parts(weights.size(), 0);
    __int128 total = 0;
    for (const auto w : weights) total += w;
    if (amount <= 0 || total <= 0) return parts;
    std::vector<__int128> rest(weights.size());
    Yen handedOut = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const __int128 numerator = static_cast<__int128>(amount) * weights[i];
        __int128 base = numerator / total;
        if (numerator % total < 0) --base;
        rest[i] = numerator - base * total;
        parts[i] = static_cast<Yen>(base);
        handedOut += parts[i];
    }
    std::vector<std::size_t> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rest[a] > rest[b]; });
    for (Yen k = 0; k < amount - handedOut; ++k) ++parts[order[k % order.size()]];
    return parts;
}

TEST(AllocateByWeights, SplitsByLargestRemainder) {
    struct Case {
        Yen amount;
        std::vector<std::int64_t> weights;
        std::vector<Yen> expected;
    };
    const Case cases[] = {
        {100, {1, 1, 1}, {34, 33, 33}},  // the first receiver takes the odd yen
        {100, {1, 2}, {33, 67}},
        {10, {0, 0}, {0, 0}},
        {0, {1, 2, 3}, {0, 0, 0}},
        {-50, {1, 1}, {0, 0}},
        {101, {1000, 3000}, {25, 76}},  // 25.25 and 75.75
        {99, {1000, 3000}, {25, 74}},   // 24.75 and 74.25
        {7, {5}, {7}},
        {5, {1, 0, 1, 0, 1}, {2, 0, 2, 0, 1}},
        {2, {1, 1, 1, 1}, {1, 1, 0, 0}},  // equal fractions keep input order
        {10, {3, -1}, {15, -5}},          // a negative weight still adds up
        {5, {1, -1}, {0, 0}},             // weights summing to 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allocateByWeights(c.amount, c.weights), c.expected) << c.amount;
        EXPECT_EQ(allocateAmount(c.amount, c.weights), c.expected) << c.amount;
    }
}

// An order's amounts over its lines: by subtotal, the odd yen to the largest remainders (equal
// ones by line order); free lines only share equally; an order's amounts always add up.
TEST(OrderAmountSplitter, SplitsEachAmountOverTheLinesBySubtotal) {
    using S = OrderLineShares;
    const auto orderOf = [](std::vector<std::pair<std::int64_t, Yen>> lines, Yen discount, Yen shipping, Yen fee) {
        Order order;
        for (const auto& [quantity, unitPrice] : lines) {
            OrderItem item;
            item.quantity = quantity;
            item.unitPrice = unitPrice;
            order.items.push_back(item);
        }
        order.discount = discount;
        order.shippingIncome = shipping;
        order.paymentFee = fee;
        return order;
    };
    const struct {
        const char* what;
        Order order;
        std::vector<S> expected;
    } cases[] = {
        {"one line takes all", orderOf({{3, 700}}, 201, 503, 107), {{201, 503, 107}}},
        {"three equal lines, the odd yen from the first",
         orderOf({{1, 10}, {1, 10}, {1, 10}}, 100, 200, 1),
         {{34, 67, 1}, {33, 67, 0}, {33, 66, 0}}},
        // 3,000, 800 and 200 of 4,000: 101 is 75.75, 20.2, 5.05; 99 is 74.25, 19.8, 4.95.
        {"odd yen to the largest remainders",
         orderOf({{3, 1000}, {1, 800}, {2, 100}}, 101, 0, 99),
         {{76, 0, 74}, {20, 0, 20}, {5, 0, 5}}},
        {"a free line beside a paid one takes nothing",
         orderOf({{1, 0}, {2, 500}}, 50, 10, 3),
         {{0, 0, 0}, {50, 10, 3}}},
        {"free lines only share equally",
         orderOf({{1, 0}, {5, 0}, {2, 0}}, 5, 301, 0),
         {{2, 101, 0}, {2, 100, 0}, {1, 100, 0}}},
        {"no amounts", orderOf({{1, 100}, {1, 200}}, 0, 0, 0), {{0, 0, 0}, {0, 0, 0}}},
        {"no lines", orderOf({}, 100, 100, 100), {}},
    };
    OrderAmountSplitter splitter;  // one splitter for all: nothing of one order stays for the next
    for (const auto& c : cases) {
        const auto shares = splitter.split(c.order.discount, c.order.shippingIncome, c.order.paymentFee, c.order.items);
        EXPECT_EQ(std::vector<S>(shares.begin(), shares.end()), c.expected) << c.what;
    }
}

TEST(AllocateByWeights, FractionalWeights) {
    const std::vector<double> halves{0.5, 0.25, 0.25};
    EXPECT_EQ(allocateByWeights(100, halves), (std::vector<Yen>{50, 25, 25}));
    const std::vector<double> equal{1.5, 1.5, 1.5};
    EXPECT_EQ(allocateByWeights(100, equal), (std::vector<Yen>{34, 33, 33}));
    const std::vector<double> whole{2.0, 3.0};
    EXPECT_EQ(allocateByWeights(1000, whole), (std::vector<Yen>{400, 600}));
    const std::vector<double> broken{std::nan(""), 1.0, INFINITY};
    EXPECT_EQ(allocateByWeights(10, broken), (std::vector<Yen>{0, 10, 0}));
    const std::vector<double> none{std::nan(""), 0.0};
    EXPECT_EQ(allocateByWeights(10, none), (std::vector<Yen>{0, 0}));
}

// Around the limits of unsigned 64-bit arithmetic (amount * weight near 2^64, the total near
// 2^63) and past them, where the split switches to 128-bit arithmetic.
TEST(AllocateByWeights, HugeProductsStayExact) {
    constexpr std::int64_t k32 = std::int64_t{1} << 32;
    constexpr std::int64_t k62 = std::int64_t{1} << 62;
    const struct {
        Yen amount;
        std::vector<std::int64_t> weights;
    } cases[] = {
        {9'000'000'000'000'000, {3'000'000'000'000, 1, 2}},
        {k32 - 1, {k32, k32 - 1, 3}},  // products just below 2^64
        {k32 + 1, {k32 - 1, k32, 3}},  // and just above
        {3, {k62, k62 - 1, 0}},        // the total just below 2^63
        {3, {k62, k62, 1}},            // and above
        {7, {k62, k62 - 1, -5}},       // a negative weight
        {std::numeric_limits<Yen>::max(), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allocateByWeights(c.amount, c.weights), referenceSplit(c.amount, c.weights)) << c.amount;
    }
}

// Long lists take the bucketed selection; many equal weights make many equal fractions.
TEST(AllocateByWeights, MatchesThePlainRuleOnRandomInput) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, round % 3 ? 12 : 700)(random);
        const std::int64_t maxWeight = round % 5 == 0 ? 3 : round % 5 == 1 ? 2'000'000'000 : 10'000;
        std::vector<std::int64_t> weights(count);
        for (auto& w : weights) w = std::uniform_int_distribution<std::int64_t>(0, maxWeight)(random);
        const Yen amount = std::uniform_int_distribution<Yen>(-10, round % 2 ? 1000 : 50'000'000)(random);
        const auto parts = allocateByWeights(amount, weights);
        ASSERT_EQ(parts, referenceSplit(amount, weights)) << "round " << round;
    }
}

// One splitter summing many amounts in place over the same weights, as the shared expenses of a
// period are split, ends where the plain rule's splits added up end: its scratch space carries
// nothing from one split into the next. The kinds of weights: all equal, a total that is a power
// of two (fractions exactly on halves and quarters), many equal fractions, large and huge
// weights, weights of every magnitude, one weight holding the whole total, negative weights.
TEST(WeightSplitter, SumsInPlaceLikeThePlainRule) {
    std::mt19937_64 random(29);
    const auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const std::function<std::vector<std::int64_t>(std::size_t)> kinds[] = {
        [&](std::size_t n) { return std::vector<std::int64_t>(n, 1); },
        [&](std::size_t n) {
            std::vector<std::int64_t> w(n, 0);
            for (std::size_t i = 0; i < n && i < 64; ++i) w[i] = 1;  // total 64 (or fewer)
            return w;
        },
        [&](std::size_t n) {
            std::vector<std::int64_t> w(n);
            for (auto& x : w) x = between(0, 3);
            return w;
        },
        [&](std::size_t n) {
            std::vector<std::int64_t> w(n);
            for (auto& x : w) x = between(0, 4'000'000'000'000);
            return w;
        },
        [&](std::size_t n) {
            // Magnitudes from 1 to 2^61: in one split, amount * weight fits in 64 bits for some
            // receivers and not for others, and the total may not fit either.
            std::vector<std::int64_t> w(n);
            for (auto& x : w) x = between(0, std::int64_t{1} << between(0, 61));
            return w;
        },
        [&](std::size_t n) {
            std::vector<std::int64_t> w(n, 0);
            w[n / 2] = 7;  // holds the whole total
            return w;
        },
        [&](std::size_t n) {
            std::vector<std::int64_t> w(n);
            for (auto& x : w) x = between(-2, 50);
            return w;
        },
    };
    WeightSplitter splitter;
    for (const auto& kind : kinds) {
        for (const std::size_t n : {std::size_t{3}, std::size_t{64}, std::size_t{700}}) {
            const auto weights = kind(n);
            std::vector<Yen> summed(n, 5);
            std::vector<Yen> expected(n, 5);
            for (int round = 0; round < 60; ++round) {
                const Yen amount = round % 3 == 0   ? between(-5, 200)
                                   : round % 3 == 1 ? between(1, 300'000)
                                                    : between(1, 50'000'000'000);
                const auto reference = referenceSplit(amount, weights);
                splitter.addSplit(amount, weights, summed);
                for (std::size_t i = 0; i < n; ++i) expected[i] += reference[i];
            }
            ASSERT_EQ(summed, expected) << "n " << n << " weights from " << weights[0];
        }
    }
}

TEST(AllocateByWeights, PartsAlwaysAddUpToTheAmount) {
    std::mt19937_64 random(20240601);
    for (int round = 0; round < 5000; ++round) {
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        std::vector<double> weights(count);
        for (auto& w : weights) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            w = kind == 0   ? 0.0
                : kind == 1 ? static_cast<double>(std::uniform_int_distribution<int>(1, 100)(random))
                            : std::uniform_real_distribution<double>(0.001, 1000.0)(random);
        }
        const Yen amount = std::uniform_int_distribution<Yen>(1, 10'000'000'000)(random);
        const auto parts = allocateByWeights(amount, weights);
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        ASSERT_EQ(std::accumulate(parts.begin(), parts.end(), Yen{0}), total > 0 ? amount : 0) << "round " << round;
        for (std::size_t i = 0; i < count && total > 0; ++i) {
            const double exact = static_cast<double>(amount) * weights[i] / total;
            ASSERT_LE(std::abs(static_cast<double>(parts[i]) - exact), 1.0 + exact * 1e-12) << round;
        }
    }
}

}  // namespace
}  // namespace velmora
