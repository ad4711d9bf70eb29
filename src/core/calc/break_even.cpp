/*
 * Turns an initial cost and a piece's profit into pieces needed, pieces left and progress; a piece
 * earning nothing leaves both optionals empty.
 */
#include "core/calc/break_even.h"

#include <algorithm>

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

BreakEven computeBreakEven(Yen initialCost, Yen profitPerUnit, std::int64_t soldUnits) {
    BreakEven result;
    result.soldUnits = soldUnits;
    if (profitPerUnit <= 0) return result;
    // Rounded up: a cost of 1000 at 300 a piece needs 4.
    const std::int64_t needed = ceilQuotient(initialCost, profitPerUnit);
    result.unitsNeeded = needed;
    result.remainingUnits = std::max<std::int64_t>(0, checkedSub(needed, soldUnits));
    result.progressPct = std::min(100.0, percentOf(static_cast<double>(soldUnits), static_cast<double>(needed)));
    result.reached = soldUnits >= needed;
    return result;
}

}  // namespace velmora::calc
