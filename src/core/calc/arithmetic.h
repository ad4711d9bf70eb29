#pragma once

// The divisions behind every share, margin and rounded figure.

#include <cstdint>

namespace velmora::calc {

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

}  // namespace velmora::calc
