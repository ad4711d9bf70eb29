/*
 * Builds the overflow error and the integer divisions: floorDiv corrects truncating division
 * downward, and roundedQuotient and ceilQuotient move the sign onto the numerator in 128 bits, so
 * floorDiv gets a positive divisor and negation or doubling cannot overflow.
 */
#include "core/primitives/arithmetic.h"

namespace velmora {

FigureOverflowError::FigureOverflowError() : std::overflow_error("金額が大きすぎます") {}

void throwFigureOverflow() { throw FigureOverflowError(); }

double safeDivide(double a, double b) { return b == 0 ? 0.0 : a / b; }

double percentOf(double a, double b) { return safeDivide(a, b) * 100.0; }

__int128 floorDiv(__int128 n, __int128 d) {
    const __int128 q = n / d;
    // Truncation rounds towards zero, so an inexact negative quotient is one too high: -7/2
    // truncates to -3, while the floor is -4.
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

namespace {

// a / b with the signs moved so that the denominator is positive, for b != 0.
struct Fraction {
    __int128 n;
    __int128 d;
};
Fraction withPositiveDenominator(std::int64_t a, std::int64_t b) {
    return b < 0 ? Fraction{-static_cast<__int128>(a), -static_cast<__int128>(b)} : Fraction{a, b};
}

}  // namespace

std::int64_t roundedQuotient(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    const auto [n, d] = withPositiveDenominator(a, b);
    // floor(a/b + 1/2) = floor((2a + b) / 2b)
    return static_cast<std::int64_t>(floorDiv(2 * n + d, 2 * d));
}

std::int64_t ceilQuotient(std::int64_t a, std::int64_t b) {
    if (b == 0) return 0;
    const auto [n, d] = withPositiveDenominator(a, b);
    // ceil(n/d) = -floor(-n/d): 7/2 gives -floor(-3.5) = 4.
    return static_cast<std::int64_t>(-floorDiv(-n, d));
}

}  // namespace velmora
