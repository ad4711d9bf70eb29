#pragma once

// Profit of a set of orders and expenses, and of one product from its order lines.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/calc/unit_cost.h"
#include "core/data/records.h"
#include "core/primitives/order_status.h"

namespace velmora::calc {

// Payment fees are in none of these figures.
struct ProfitSummary {
    Yen goodsRevenue = 0;
    Yen discount = 0;
    Yen shippingIncome = 0;
    Yen totalRevenue = 0;  // goodsRevenue - discount + shippingIncome
    std::int64_t unitsSold = 0;
    Yen cogs = 0;
    Yen grossProfit = 0;    // totalRevenue - cogs
    Yen otherExpenses = 0;  // every expense given, shared ones in full
    Yen netProfit = 0;      // grossProfit - otherExpenses
    double grossMarginPct = 0;
    double netMarginPct = 0;
};

// Adds one counted order (its discount and shipping once, its lines' goods, pieces and cost).
// The caller has checked the status.
void addOrderToSummary(ProfitSummary& summary, const Order& order, const UnitCostTable& unitCosts);
// Fills the derived fields from the sums.
void completeSummary(ProfitSummary& summary);

ProfitSummary computeProfitSummary(std::span<const Order> orders, std::span<const Expense> expenses,
                                   const UnitCosts& unitCosts);

// One order line of one product with its shares of the order's discount and payment fee.
struct ProductProfitLine {
    Id productId = 0;
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
    Yen discountShare = 0;
    Yen feeShare = 0;
};

// The summed lines of one product.
struct ProductLineTotals {
    Id productId = -1;
    std::int64_t quantity = 0;
    Yen grossAmount = 0;  // sum of quantity * unitPrice
    Yen discountShare = 0;
    Yen feeShare = 0;
};

// Adds one line to the totals; a sum beyond 64 bits throws FigureOverflowError.
void addLine(ProductLineTotals& totals, std::int64_t quantity, Yen unitPrice, Yen discountShare, Yen feeShare);

// A product's profit; unlike ProfitSummary it carries its share of the payment fees and no
// shipping income.
struct ProductProfit {
    Id productId = -1;
    std::int64_t quantity = 0;
    Yen revenue = 0;       // goods minus the discount shares
    Yen avgUnitPrice = 0;  // revenue / quantity rounded
    Yen cogs = 0;
    Yen grossProfit = 0;
    Yen allocatedExpenses = 0;  // fee shares + allocated shared expenses
    Yen netProfit = 0;
    Yen profitPerUnit = 0;  // netProfit / quantity rounded
    double grossMarginPct = 0;
    double netMarginPct = 0;
};

ProductProfit productProfitFromTotals(const ProductLineTotals& totals, Yen unitCost, Yen allocatedCommonExpenses);

// The product's identifier is that of the first line (-1 for no lines); the current unit cost
// applies to every piece, whenever sold.
ProductProfit computeProductProfit(std::span<const ProductProfitLine> lines, Yen unitCost, Yen allocatedCommonExpenses);

}  // namespace velmora::calc
