#include "core/data/order_list.h"

#include <span>

#include <nlohmann/json.hpp>

#include "core/calc/allocation.h"
#include "core/calc/profit.h"

namespace velmora::data {

std::int32_t plainDateNumber(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return OrderFigures::kNotPlainDate;
  std::int32_t number = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return OrderFigures::kNotPlainDate;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

OrderList::OrderList(std::vector<Order> orders) : records_(std::move(orders)) { deriveFigures(); }

OrderList::OrderList(std::initializer_list<Order> orders) : records_(orders) { deriveFigures(); }

void OrderList::push_back(Order order) {
  records_.push_back(std::move(order));
  addFigures(records_.back());
}

std::vector<Order> OrderList::takeRecords() {
  std::vector<Order> records = std::move(records_);
  *this = OrderList();
  return records;
}

void OrderList::deriveFigures() {
  std::size_t lines = 0;
  for (const auto& order : records_) lines += order.items.size();
  orderFigures_.reserve(records_.size());
  lineFigures_.reserve(lines);
  for (const auto& order : records_) addFigures(order);
}

void OrderList::addFigures(const Order& order) {
  const auto firstLine = static_cast<std::uint32_t>(lineFigures_.size());
  const std::size_t count = order.items.size();
  orderFigures_.push_back({plainDateNumber(order.orderDate), calc::isCountedStatus(order.status),
                           order.discount, order.shippingIncome, firstLine,
                           static_cast<std::uint32_t>(count)});
  const auto orderIndex = static_cast<std::uint32_t>(orderFigures_.size() - 1);
  for (const auto& item : order.items) {
    const auto product = products_.insert(item.productId);
    lineFigures_.push_back({product, item.quantity, item.unitPrice, 0, 0});
    if (product == ordersOfProduct_.size()) ordersOfProduct_.emplace_back();
    auto& orders = ordersOfProduct_[product];
    if (orders.empty() || orders.back() != orderIndex) orders.push_back(orderIndex);
  }
  if (order.discount <= 0 && order.paymentFee <= 0) return;
  // The shares depend on the order alone, so they are split here once rather than by every
  // figure that needs them.
  std::vector<std::int64_t> amounts(count);
  std::vector<Yen> discountShares(count);
  std::vector<Yen> feeShares(count);
  for (std::size_t i = 0; i < count; ++i) {
    amounts[i] = order.items[i].quantity * order.items[i].unitPrice;
  }
  calc::WeightSplitter splitter;
  splitter.split(order.discount, amounts, discountShares);
  splitter.split(order.paymentFee, amounts, feeShares);
  for (std::size_t i = 0; i < count; ++i) {
    lineFigures_[firstLine + i].discountShare = discountShares[i];
    lineFigures_[firstLine + i].feeShare = feeShares[i];
  }
}

void to_json(nlohmann::json& j, const OrderList& orders) { j = orders.records(); }

}  // namespace velmora::data
