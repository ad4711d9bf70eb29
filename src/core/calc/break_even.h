#pragma once

// How many pieces must sell before a product has recovered its initial outlay.

#include <cstdint>
#include <optional>

#include "core/data/records.h"

namespace velmora::calc {

struct BreakEven {
    std::optional<std::int64_t> unitsNeeded;  // none when a piece earns nothing
    std::int64_t soldUnits = 0;
    std::optional<std::int64_t> remainingUnits;  // never below 0; none with unitsNeeded
    double progressPct = 0;                      // 0 to 100, unrounded
    bool reached = false;
};

BreakEven computeBreakEven(Yen initialCost, Yen profitPerUnit, std::int64_t soldUnits);

}  // namespace velmora::calc
