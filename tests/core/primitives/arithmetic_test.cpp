/*
 * Tests the arithmetic helpers. Division and percent yield 0 for a zero divisor. Integer quotients
 * are rounded half toward positive infinity or rounded up. Checked 64-bit add, subtract and
 * multiply are exact up to the int64 limits and throw FigureOverflowError once a result leaves
 * that range.
 */
#include "core/primitives/arithmetic.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

// 2^62: doubling it gives 2^63, one past the int64 maximum.
constexpr std::int64_t kHuge = std::int64_t{1} << 62;

TEST(Arithmetic, SafeDivisionAndPercent) {
    EXPECT_EQ(safeDivide(5, 0), 0.0);
    EXPECT_EQ(percentOf(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(safeDivide(1, 4), 0.25);
    EXPECT_DOUBLE_EQ(percentOf(1, 3), 100.0 / 3);
}

TEST(Arithmetic, RoundsHalvesTowardsPositiveInfinity) {
    struct Case {
        std::int64_t a, b, rounded;
    };
    // Worked: 5/2=2.5 gives 3, −5/2=−2.5 gives −2, −13/5=−2.6 gives −3 and 5/−2=−2.5 gives −2, so
    // halves go up. A zero divisor gives 0.
    const Case cases[] = {{5, 2, 3}, {-5, 2, -2}, {-13, 5, -3}, {-5, 3, -2}, {20001, 150, 133},
                          {7, 0, 0}, {5, -2, -2}, {-7, 2, -3},  {9, 3, 3},   {1, 3, 0}};
    for (const auto& c : cases) EXPECT_EQ(roundedQuotient(c.a, c.b), c.rounded) << c.a << "/" << c.b;
    // 10000/3000 ≈ 3.33 rounds up to 4, and −7/2=−3.5 rounds up to −3.
    EXPECT_EQ(ceilQuotient(10'000, 3'000), 4);
    EXPECT_EQ(ceilQuotient(9'000, 3'000), 3);
    EXPECT_EQ(ceilQuotient(-7, 2), -3);
    EXPECT_EQ(ceilQuotient(0, 5), 0);
}

TEST(CheckedArithmetic, IsExactUpToTheLimitAndRefusesBeyondIt) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(checkedAdd(kMax - 1, 1), kMax);
    EXPECT_EQ(checkedSub(kMin + 1, 1), kMin);
    // 3,037,000,499 squared lies just below the int64 maximum, so the product is exact.
    EXPECT_EQ(checkedMul(3'037'000'499, 3'037'000'499), 9'223'372'030'926'249'001);
    // −2^62×2 is exactly the int64 minimum and fits, while 2^62×2 overflows.
    EXPECT_EQ(checkedMul(-kHuge, 2), kMin);
    EXPECT_THROW(checkedAdd(kMax, 1), FigureOverflowError);
    EXPECT_THROW(checkedAdd(kHuge, kHuge), FigureOverflowError);
    EXPECT_THROW(checkedSub(kMin, 1), FigureOverflowError);
    // 0 − min and min × −1 would both be 2^63, one past the maximum.
    EXPECT_THROW(checkedSub(0, kMin), FigureOverflowError);
    EXPECT_THROW(checkedMul(kHuge, 2), FigureOverflowError);
    EXPECT_THROW(checkedMul(kMin, -1), FigureOverflowError);
    // Beyond the exception type, the message text itself is part of the behaviour being checked.
    try {
        checkedAdd(kMax, kMax);
    } catch (const FigureOverflowError& error) {
        EXPECT_STREQ(error.what(), "金額が大きすぎます");
    }
}

}  // namespace
}  // namespace velmora
