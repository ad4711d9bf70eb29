#include "core/calc/invariant_divisor.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace velmora::calc {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Divisors at the edges of the shifts (1, powers of two and their neighbours, the top of the
// range), each with numerators at the edges of its multiples and of the range.
TEST(InvariantDivisor, QuotientEqualsIntegerDivision) {
  std::vector<std::uint64_t> divisors{1, 2, 3, 5, 7, 10, 641, 1'000'000'007};
  for (const unsigned bit : {31u, 32u, 52u, 53u, 62u, 63u}) {
    const std::uint64_t power = std::uint64_t{1} << bit;
    divisors.insert(divisors.end(), {power - 1, power, power + 1});
  }
  divisors.push_back(kMax - 1);
  divisors.push_back(kMax);
  std::mt19937_64 random(3);
  for (const auto d : divisors) {
    const InvariantDivisor divisor(d);
    std::vector<std::uint64_t> numerators{0, 1, d - 1, d, kMax, kMax - 1, kMax / 2};
    if (d <= kMax / 3) numerators.insert(numerators.end(), {d + 1, 2 * d - 1, 2 * d, 3 * d - 1});
    for (int k = 0; k < 2000; ++k) numerators.push_back(random());
    for (int k = 0; k < 200; ++k) numerators.push_back(random() >> (random() % 64));
    for (const auto n : numerators) {
      ASSERT_EQ(divisor.quotient(n), n / d) << n << " / " << d;
    }
  }
}

}  // namespace
}  // namespace velmora::calc
