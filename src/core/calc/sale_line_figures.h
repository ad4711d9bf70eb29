#pragma once

// The sales screen's figures of one order line and which lines its totals count.

#include "core/data/records.h"
#include "core/data/store_data.h"

namespace velmora::calc {

// The order's discount, shipping income and payment fee stand whole on each of its lines (the
// sale lines carry them so), so an order of several lines counts them once per line.
struct SaleLineFigures {
  Yen amount = 0;  // lineSubtotal - orderDiscount + shippingIncome
  Yen cost = 0;    // quantity x the product's unit cost, 0 when it has none
  Yen profit = 0;  // amount - cost - paymentFee
};

SaleLineFigures saleLineFigures(const SaleLine& line, const data::UnitCosts& unitCosts);

// Cancelled and refunded lines are listed with their figures but left out of the totals.
bool countsInSalesTotals(const SaleLine& line);

}  // namespace velmora::calc
