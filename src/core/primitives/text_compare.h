#pragma once

// Comparisons of short texts (dates, month keys, status codes) that every pass over the records
// makes once or twice per record, written so that the compiler keeps them inline: a library call
// per record would cost more than the comparison itself.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

inline bool textEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Byte-wise text order, as std::string compares; "yyyy-MM-dd" texts are compared as two
// big-endian numbers.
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

}  // namespace velmora
