#include "core/data/order_numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace velmora::data {

namespace {

constexpr std::size_t kMaxShortDigits = 19;  // 9,999,999,999,999,999,999 still fits 64 bits

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The value of digits without leading zeros, when it fits the heaps.
std::optional<std::uint64_t> shortValue(std::string_view digits) {
    if (digits.size() > kMaxShortDigits) return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}  // namespace

std::string firstNumber(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && !isDigit(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && isDigit(text[end])) ++end;
    while (begin + 1 < end && text[begin] == '0') ++begin;
    return std::string(text.substr(begin, end - begin));
}

bool numberLess(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

std::string numberAfter(std::string_view digits) {
    std::string next = "#0";  // the 0 takes a carry out of the first digit
    next.append(digits.empty() ? "0" : digits);
    for (std::size_t k = next.size() - 1;; --k) {
        if (next[k] != '9') {
            ++next[k];
            break;
        }
        next[k] = '0';
    }
    if (next[1] == '0') next.erase(1, 1);
    return next;
}

OrderNumbers::OrderNumbers(const OrderList& orders) {
    held_.reserve(orders.size());
    for (std::size_t k = 0; k < orders.size(); ++k) add(orders.orderNumber(k));
}

void OrderNumbers::add(std::string_view orderNumber) {
    const std::string digits = firstNumber(orderNumber);
    if (digits.empty()) return;
    if (const auto value = shortValue(digits)) {
        held_.push_back(*value);
        std::push_heap(held_.begin(), held_.end());
    } else {
        longer_.insert(digits);
    }
}

void OrderNumbers::remove(std::string_view orderNumber) {
    const std::string digits = firstNumber(orderNumber);
    if (digits.empty()) return;
    if (const auto value = shortValue(digits)) {
        left_.push_back(*value);
        std::push_heap(left_.begin(), left_.end());
        settle();
    } else if (const auto found = longer_.find(digits); found != longer_.end()) {
        longer_.erase(found);
    }
}

void OrderNumbers::settle() {
    // Every value that left is held, so the top of left_ is never above that of held_. An added
    // value stays below the top or is a new top that has not left: only a removal can bring a
    // value that left to the top.
    while (!left_.empty() && !held_.empty() && held_.front() == left_.front()) {
        std::pop_heap(held_.begin(), held_.end());
        held_.pop_back();
        std::pop_heap(left_.begin(), left_.end());
        left_.pop_back();
    }
}

std::string OrderNumbers::next() const {
    if (!longer_.empty()) return numberAfter(*longer_.rbegin());
    if (held_.empty()) return numberAfter("");
    return numberAfter(std::to_string(held_.front()));
}

}  // namespace velmora::data
