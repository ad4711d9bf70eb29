#pragma once

// The sales screen's figures of one sale line and which lines its totals count.

#include "core/data/records.h"
#include "core/data/store_data.h"

namespace velmora::calc {

// A sale line carries its shares of the order's discount, shipping income and payment fee, so
// the lines of an order add up to the order and totals over lines count each order's amounts
// once.
struct SaleLineFigures {
    Yen amount = 0;  // lineSubtotal - discount share + shipping share
    Yen cost = 0;    // quantity x the product's unit cost, 0 when it has none
    Yen profit = 0;  // amount - cost - fee share
};

SaleLineFigures saleLineFigures(const SaleLine& line, const data::UnitCosts& unitCosts);

// The lines of the orders that count as sales (as the profit figures count them) enter the
// totals; the others are listed with their figures but left out.
bool countsInSalesTotals(const SaleLine& line);

}  // namespace velmora::calc
