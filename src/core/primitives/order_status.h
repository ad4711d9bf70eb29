#pragma once

// Which orders are sales.

#include <array>
#include <string_view>

#include "core/primitives/text_compare.h"

namespace velmora {

// Orders in these statuses count as sales; "refunded" and "cancelled" orders count nowhere.
inline constexpr std::array<std::string_view, 2> COUNTED_ORDER_STATUSES = {"paid", "pending"};

inline bool isCountedStatus(std::string_view status) {
    for (const auto counted : COUNTED_ORDER_STATUSES) {
        if (textEqual(status, counted)) return true;
    }
    return false;
}

}  // namespace velmora
