#pragma once

// Order numbers counted by value, and the next number to offer. A number counts by its first run
// of digits, whatever text stands around it ("#1001", "SH-1005", "INV-2024-0003" count as 1001,
// 1005 and 2024); the next number is "#" and one more than the largest value over all orders,
// "#1" when no number holds a digit. The values are kept exactly, however many digits they have.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/order_list.h"

namespace velmora::data {

// The first run of digits in the text, without its leading zeros ("" when it holds none).
std::string firstNumber(std::string_view text);

// Whether the value of the digits `a` is below that of `b` (both without leading zeros).
bool numberLess(std::string_view a, std::string_view b);

// "#" and one more than the value of the digits (without leading zeros; "" counts as 0).
std::string numberAfter(std::string_view digits);

// The values of the orders held, kept up to date as orders come and go, so that the next number
// costs the same however many orders there are, and a change costs the logarithm of their count.
class OrderNumbers {
public:
    OrderNumbers() = default;
    explicit OrderNumbers(const OrderList& orders);

    void add(std::string_view orderNumber);
    // An order number added before (and not yet removed) leaves.
    void remove(std::string_view orderNumber);
    std::string next() const;

private:
    struct ByValue {
        bool operator()(const std::string& a, const std::string& b) const { return numberLess(a, b); }
    };

    // Drops the values that left from the top of the held ones.
    void settle();

    // Values of up to 19 digits, which fit 64 bits, as a max-heap. A value that leaves goes into
    // a second max-heap, a part of the first; where both heaps have the same top, it is given up
    // in both. So the top of the first is the largest value still held.
    std::vector<std::uint64_t> held_;
    std::vector<std::uint64_t> left_;
    // Longer values, seldom met: each larger than every value of the heaps.
    std::multiset<std::string, ByValue> longer_;
};

}  // namespace velmora::data
