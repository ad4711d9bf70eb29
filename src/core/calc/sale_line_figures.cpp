/*
 * Computes the amount, cost and profit of one sale line. The amount is the subtotal minus the
 * order discount plus shipping, and the profit also subtracts the payment fee.
 */
#include "core/calc/sale_line_figures.h"

#include "core/calc/profit.h"
#include "core/primitives/arithmetic.h"

namespace velmora::calc {

SaleLineFigures saleLineFigures(const SaleLine& line, const data::UnitCosts& unitCosts) {
    SaleLineFigures figures;
    figures.amount = checkedAdd(checkedSub(line.lineSubtotal, line.orderDiscount), line.shippingIncome);
    const auto unitCost = unitCosts.find(line.productId);
    // A product missing from unitCosts counts as costing 0.
    figures.cost = unitCost == unitCosts.end() ? 0 : checkedMul(line.quantity, unitCost->second);
    figures.profit = checkedSub(checkedSub(figures.amount, figures.cost), line.paymentFee);
    return figures;
}

bool countsInSalesTotals(const SaleLine& line) { return isCountedStatus(line.status); }

}  // namespace velmora::calc
