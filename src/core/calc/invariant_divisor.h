#pragma once

// Division of unsigned 64-bit numbers by a divisor fixed in advance, through one multiplication
// and two shifts (T. Granlund and P. L. Montgomery, "Division by Invariant Integers using
// Multiplication", 1994, figure 4.1). Exact for every numerator; several times cheaper than a
// division instruction when many numbers share the divisor, and free of branches.

#include <cstdint>

namespace velmora::calc {

class InvariantDivisor {
 public:
  // divisor >= 1
  explicit InvariantDivisor(std::uint64_t divisor);

  std::uint64_t quotient(std::uint64_t numerator) const {
    const auto high =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(magic_) * numerator) >> 64);
    return (high + ((numerator - high) >> shift1_)) >> shift2_;
  }
  std::uint64_t divisor() const { return divisor_; }

 private:
  std::uint64_t divisor_;
  std::uint64_t magic_;
  unsigned shift1_;
  unsigned shift2_;
};

}  // namespace velmora::calc
