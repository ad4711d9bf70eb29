/*
 * Computes profit at order level and at product level. computeProfitSummary feeds each counted
 * order to addOrderToSummary, adds every expense and then calls completeSummary, which must run
 * last because it derives the totals and margins from the sums. The product path mirrors this:
 * addLine accumulates line totals, and productProfitFromTotals derives revenue, cost, profit and
 * margins from them. Every money sum uses the checked helpers.
 */
#include "core/calc/profit.h"

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

void addOrderToSummary(ProfitSummary& summary, const Order& order, const UnitCostTable& unitCosts) {
    summary.discount = checkedAdd(summary.discount, order.discount);
    summary.shippingIncome = checkedAdd(summary.shippingIncome, order.shippingIncome);
    for (const auto& item : order.items) {
        summary.goodsRevenue = checkedAdd(summary.goodsRevenue, checkedMul(item.quantity, item.unitPrice));
        summary.unitsSold = checkedAdd(summary.unitsSold, item.quantity);
        // Cost uses the table's unit cost for the product, not a cost stored on the order.
        summary.cogs = checkedAdd(summary.cogs, checkedMul(item.quantity, unitCosts.of(item.productId)));
    }
}

void completeSummary(ProfitSummary& summary) {
    // Goods 10000, discount 500 and shipping 800 give totalRevenue 10300; cogs of 4000 then leave
    // grossProfit 6300.
    summary.totalRevenue = checkedAdd(checkedSub(summary.goodsRevenue, summary.discount), summary.shippingIncome);
    summary.grossProfit = checkedSub(summary.totalRevenue, summary.cogs);
    summary.netProfit = checkedSub(summary.grossProfit, summary.otherExpenses);
    summary.grossMarginPct =
        percentOf(static_cast<double>(summary.grossProfit), static_cast<double>(summary.totalRevenue));
    summary.netMarginPct = percentOf(static_cast<double>(summary.netProfit), static_cast<double>(summary.totalRevenue));
}

ProfitSummary computeProfitSummary(std::span<const Order> orders, std::span<const Expense> expenses,
                                   const UnitCosts& unitCosts) {
    const UnitCostTable costTable(unitCosts);
    ProfitSummary summary;
    for (const auto& order : orders) {
        // An order whose status is not counted adds nothing, not even its discount or shipping.
        if (isCountedStatus(order.status)) addOrderToSummary(summary, order, costTable);
    }
    // Expenses are not filtered here; the caller chooses which ones to pass.
    for (const auto& expense : expenses) summary.otherExpenses = checkedAdd(summary.otherExpenses, expense.amount);
    completeSummary(summary);
    return summary;
}

void addLine(ProductLineTotals& totals, std::int64_t quantity, Yen unitPrice, Yen discountShare, Yen feeShare) {
    totals.quantity = checkedAdd(totals.quantity, quantity);
    totals.grossAmount = checkedAdd(totals.grossAmount, checkedMul(quantity, unitPrice));
    totals.discountShare = checkedAdd(totals.discountShare, discountShare);
    totals.feeShare = checkedAdd(totals.feeShare, feeShare);
}

ProductProfit productProfitFromTotals(const ProductLineTotals& totals, Yen unitCost, Yen allocatedCommonExpenses) {
    ProductProfit profit;
    profit.productId = totals.productId;
    profit.quantity = totals.quantity;
    // Discount shares lower revenue, while fee shares go into allocatedExpenses below, so fees cut
    // net profit but not gross profit.
    profit.revenue = checkedSub(totals.grossAmount, totals.discountShare);
    profit.avgUnitPrice = roundedQuotient(profit.revenue, profit.quantity);
    profit.cogs = checkedMul(totals.quantity, unitCost);
    profit.grossProfit = checkedSub(profit.revenue, profit.cogs);
    profit.allocatedExpenses = checkedAdd(totals.feeShare, allocatedCommonExpenses);
    profit.netProfit = checkedSub(profit.grossProfit, profit.allocatedExpenses);
    profit.profitPerUnit = roundedQuotient(profit.netProfit, profit.quantity);
    profit.grossMarginPct = percentOf(static_cast<double>(profit.grossProfit), static_cast<double>(profit.revenue));
    profit.netMarginPct = percentOf(static_cast<double>(profit.netProfit), static_cast<double>(profit.revenue));
    return profit;
}

ProductProfit computeProductProfit(std::span<const ProductProfitLine> lines, Yen unitCost,
                                   Yen allocatedCommonExpenses) {
    ProductLineTotals totals;
    // Only the productId of the first line is read; the other lines are summed under it.
    if (!lines.empty()) totals.productId = lines.front().productId;
    for (const auto& line : lines) addLine(totals, line.quantity, line.unitPrice, line.discountShare, line.feeShare);
    return productProfitFromTotals(totals, unitCost, allocatedCommonExpenses);
}

}  // namespace velmora::calc
