/*
 * Precomputes the multiplier and the two shifts that InvariantDivisor::quotient combines; for
 * divisor 1, l is 0, magic is 1 and both shifts are 0, so the quotient is the numerator.
 */
#include "core/calc/invariant_divisor.h"

#include <algorithm>
#include <bit>

namespace velmora::calc {

InvariantDivisor::InvariantDivisor(std::uint64_t divisor) : divisor_(divisor) {
  // l = ceil(log2(divisor)); magic = floor(2^64 * (2^l - divisor) / divisor) + 1, below 2^64.
  const unsigned l = divisor <= 1 ? 0 : 64 - static_cast<unsigned>(std::countl_zero(divisor - 1));
  const unsigned __int128 excess = (static_cast<unsigned __int128>(1) << l) - divisor;
  magic_ = static_cast<std::uint64_t>((excess << 64) / divisor + 1);
  shift1_ = std::min(l, 1u);
  shift2_ = std::max(l, 1u) - 1;
}

}  // namespace velmora::calc
