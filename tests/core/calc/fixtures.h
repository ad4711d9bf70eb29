/*
 * Builds the orders, order lines, expenses and draws that the calculation tests feed in. Each
 * builder takes a few values, or a spec struct filled with designated initializers, and leaves
 * every field not named at its default. An order spec defaults to a paid order with no discount,
 * shipping income or payment fee. An expense spec defaults to an expense that is not shared, with
 * allocation method "none" and no category or product.
 */
#pragma once

// Small builders for the records the calculation tests feed in.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/data/records.h"

namespace velmora::calc::testing {

inline OrderItem line(Id productId, std::int64_t quantity, Yen unitPrice) {
    OrderItem item;
    item.productId = productId;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    return item;
}

// Designated initializers must follow declaration order, so a test may name any subset of these
// fields but only in this order.
struct OrderSpec {
    std::string date{};
    std::vector<OrderItem> items{};
    std::string status = "paid";
    Yen discount = 0;
    Yen shippingIncome = 0;
    Yen paymentFee = 0;
};

inline Order order(OrderSpec spec) {
    Order o;
    o.orderDate = std::move(spec.date);
    o.items = std::move(spec.items);
    o.status = std::move(spec.status);
    o.discount = spec.discount;
    o.shippingIncome = spec.shippingIncome;
    o.paymentFee = spec.paymentFee;
    return o;
}

struct ExpenseSpec {
    std::string date{};
    Yen amount = 0;
    std::optional<std::string> categoryName{};
    bool isCommon = false;
    std::string allocationMethod = "none";
    AllocationRatios allocationRatios{};
    std::optional<Id> productId{};
};

// Each spec field is copied across, so a built expense differs from the spec's defaults only where
// the spec was set.
inline Expense expense(ExpenseSpec spec) {
    Expense e;
    e.expenseDate = std::move(spec.date);
    e.amount = spec.amount;
    e.categoryName = std::move(spec.categoryName);
    e.isCommon = spec.isCommon;
    e.allocationMethod = std::move(spec.allocationMethod);
    e.allocationRatios = std::move(spec.allocationRatios);
    e.productId = spec.productId;
    return e;
}

inline Draw draw(std::string date, std::string kind, Yen amount) {
    Draw d;
    d.drawDate = std::move(date);
    d.kind = std::move(kind);
    d.amount = amount;
    return d;
}

}  // namespace velmora::calc::testing
