#include "core/calc/profit.h"

#include "core/calc/arithmetic.h"

namespace velmora::calc {

void addOrderToSummary(ProfitSummary& summary, const Order& order, const UnitCostTable& unitCosts) {
  summary.discount += order.discount;
  summary.shippingIncome += order.shippingIncome;
  for (const auto& item : order.items) {
    summary.goodsRevenue += item.quantity * item.unitPrice;
    summary.unitsSold += item.quantity;
    summary.cogs += item.quantity * unitCosts.of(item.productId);
  }
}

void completeSummary(ProfitSummary& summary) {
  summary.totalRevenue = summary.goodsRevenue - summary.discount + summary.shippingIncome;
  summary.grossProfit = summary.totalRevenue - summary.cogs;
  summary.netProfit = summary.grossProfit - summary.otherExpenses;
  summary.grossMarginPct = percentOf(static_cast<double>(summary.grossProfit),
                                     static_cast<double>(summary.totalRevenue));
  summary.netMarginPct = percentOf(static_cast<double>(summary.netProfit),
                                   static_cast<double>(summary.totalRevenue));
}

ProfitSummary computeProfitSummary(std::span<const Order> orders,
                                   std::span<const Expense> expenses, const UnitCosts& unitCosts) {
  const UnitCostTable costTable(unitCosts);
  ProfitSummary summary;
  for (const auto& order : orders) {
    if (isCountedStatus(order.status)) addOrderToSummary(summary, order, costTable);
  }
  for (const auto& expense : expenses) summary.otherExpenses += expense.amount;
  completeSummary(summary);
  return summary;
}

ProductProfit productProfitFromTotals(const ProductLineTotals& totals, Yen unitCost,
                                      Yen allocatedCommonExpenses) {
  ProductProfit profit;
  profit.productId = totals.productId;
  profit.quantity = totals.quantity;
  profit.revenue = totals.grossAmount - totals.discountShare;
  profit.avgUnitPrice = roundedQuotient(profit.revenue, profit.quantity);
  profit.cogs = totals.quantity * unitCost;
  profit.grossProfit = profit.revenue - profit.cogs;
  profit.allocatedExpenses = totals.feeShare + allocatedCommonExpenses;
  profit.netProfit = profit.grossProfit - profit.allocatedExpenses;
  profit.profitPerUnit = roundedQuotient(profit.netProfit, profit.quantity);
  profit.grossMarginPct =
      percentOf(static_cast<double>(profit.grossProfit), static_cast<double>(profit.revenue));
  profit.netMarginPct =
      percentOf(static_cast<double>(profit.netProfit), static_cast<double>(profit.revenue));
  return profit;
}

ProductProfit computeProductProfit(std::span<const ProductProfitLine> lines, Yen unitCost,
                                   Yen allocatedCommonExpenses) {
  ProductLineTotals totals;
  if (!lines.empty()) totals.productId = lines.front().productId;
  for (const auto& line : lines) {
    totals.quantity += line.quantity;
    totals.grossAmount += line.quantity * line.unitPrice;
    totals.discountShare += line.discountShare;
    totals.feeShare += line.feeShare;
  }
  return productProfitFromTotals(totals, unitCost, allocatedCommonExpenses);
}

}  // namespace velmora::calc
