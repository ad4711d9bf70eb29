#pragma once

// The divisions behind every share, margin and rounded figure, and the sums and products of
// whole yen and counts, which never wrap.

#include <cstdint>
#include <stdexcept>

namespace velmora {

// A figure summed or multiplied beyond the 64-bit range; the message is meant for the user.
class FigureOverflowError : public std::overflow_error {
public:
    FigureOverflowError();
};

[[noreturn]] void throwFigureOverflow();

// a + b, a - b and a * b, exact or FigureOverflowError.
inline std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_add_overflow(a, b, &result)) [[unlikely]]
        throwFigureOverflow();
    return result;
}
inline std::int64_t checkedSub(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) [[unlikely]]
        throwFigureOverflow();
    return result;
}
inline std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_mul_overflow(a, b, &result)) [[unlikely]]
        throwFigureOverflow();
    return result;
}

// a / b, and exactly 0 when b is 0.
double safeDivide(double a, double b);

// safeDivide(a, b) * 100, unrounded.
double percentOf(double a, double b);

// a / b rounded to the nearest whole number, a half towards positive infinity (5/2 gives 3,
// -5/2 gives -2), computed exactly on the integers; 0 when b is 0.
std::int64_t roundedQuotient(std::int64_t a, std::int64_t b);

// a / b rounded up (towards positive infinity); 0 when b is 0.
std::int64_t ceilQuotient(std::int64_t a, std::int64_t b);

// floor(n / d) for d > 0, also for negative n.
__int128 floorDiv(__int128 n, __int128 d);

}  // namespace velmora
