#pragma once

// Inclusive ranges of "yyyy-MM-dd" dates, compared as text.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::calc {

struct DateRange {
  std::string start;
  std::string end;

  friend bool operator==(const DateRange&, const DateRange&) = default;
};

inline constexpr std::string_view ALL_TIME_START = "0000-01-01";
inline constexpr std::string_view ALL_TIME_END = "9999-12-31";

DateRange allTime();

// Byte-wise text order (as std::string compares); "yyyy-MM-dd" texts are compared as two
// big-endian numbers, which every pass over the records does for each record.
inline bool textLessOrEqual(std::string_view a, std::string_view b) {
  if (a.size() == 10 && b.size() == 10) {
    std::uint64_t headA;
    std::uint64_t headB;
    std::uint16_t tailA;
    std::uint16_t tailB;
    std::memcpy(&headA, a.data(), 8);
    std::memcpy(&headB, b.data(), 8);
    std::memcpy(&tailA, a.data() + 8, 2);
    std::memcpy(&tailB, b.data() + 8, 2);
    if (headA != headB) return __builtin_bswap64(headA) < __builtin_bswap64(headB);
    return __builtin_bswap16(tailA) <= __builtin_bswap16(tailB);
  }
  return a <= b;
}

// start <= date <= end by text comparison.
inline bool isDateInRange(std::string_view date, const DateRange& range) {
  return textLessOrEqual(range.start, date) && textLessOrEqual(date, range.end);
}

}  // namespace velmora::calc
