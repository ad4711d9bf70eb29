#include "core/data/order_list.h"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "core/calc/allocation.h"
#include "core/calc/arithmetic.h"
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

bool OrderList::newestFirst(const Order& a, const Order& b) {
  return a.orderDate != b.orderDate ? a.orderDate > b.orderDate : a.id > b.id;
}

void OrderList::push_back(Order order) {
  records_.push_back(std::move(order));
  orderFigures_.push_back(figuresOf(records_.back(), static_cast<std::uint32_t>(lineFigures_.size())));
  appendLines(records_.back(), lineFigures_);
  indexOrder(records_.size() - 1);
}

void OrderList::deriveFigures() {
  std::size_t lines = 0;
  for (const auto& order : records_) lines += order.items.size();
  orderFigures_.reserve(records_.size());
  lineFigures_.reserve(lines);
  for (const auto& order : records_) {
    orderFigures_.push_back(figuresOf(order, static_cast<std::uint32_t>(lineFigures_.size())));
    appendLines(order, lineFigures_);
  }
  indexProducts();
}

void OrderList::replace(const std::unordered_set<Id>& ids, std::vector<Order> fresh) {
  // The fresh orders' figures first: a failure leaves the list as it was.
  std::sort(fresh.begin(), fresh.end(), newestFirst);
  std::vector<OrderFigures> freshFigures;
  std::vector<LineFigures> freshLines;
  for (const auto& order : fresh) {
    freshFigures.push_back(figuresOf(order, static_cast<std::uint32_t>(freshLines.size())));
    appendLines(order, freshLines);
  }
  // The records and their figures move together; until the lines are laid out again, an order's
  // figures point at its lines among the old line figures or, for a fresh one, the fresh lines.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    if (ids.contains(records_[k].id)) continue;
    if (kept != k) {
      records_[kept] = std::move(records_[k]);
      orderFigures_[kept] = orderFigures_[k];
    }
    ++kept;
  }
  // Merged from the back, so only the orders after the first fresh one move.
  std::size_t k = kept + fresh.size();
  records_.resize(k);
  orderFigures_.resize(k);
  std::vector<bool> isFresh(k);
  std::size_t i = kept;
  for (std::size_t j = fresh.size(); j > 0;) {
    --k;
    if (i > 0 && newestFirst(fresh[j - 1], records_[i - 1])) {
      --i;
      records_[k] = std::move(records_[i]);
      orderFigures_[k] = orderFigures_[i];
    } else {
      --j;
      records_[k] = std::move(fresh[j]);
      orderFigures_[k] = freshFigures[j];
      isFresh[k] = true;
    }
  }
  std::vector<LineFigures> lines;
  std::size_t count = 0;
  for (const auto& figures : orderFigures_) count += figures.lineCount;
  lines.reserve(count);
  for (std::size_t n = 0; n < records_.size(); ++n) {
    auto& figures = orderFigures_[n];
    const auto& from = isFresh[n] ? freshLines : lineFigures_;
    const auto first = from.begin() + figures.firstLine;
    figures.firstLine = static_cast<std::uint32_t>(lines.size());
    lines.insert(lines.end(), first, first + figures.lineCount);
  }
  lineFigures_ = std::move(lines);
  indexProducts();
}

OrderFigures OrderList::figuresOf(const Order& order, std::uint32_t firstLine) {
  return {plainDateNumber(order.orderDate), calc::isCountedStatus(order.status), order.discount,
          order.shippingIncome,             firstLine,
          static_cast<std::uint32_t>(order.items.size())};
}

void OrderList::appendLines(const Order& order, std::vector<LineFigures>& lines) {
  const std::size_t firstLine = lines.size();
  const std::size_t count = order.items.size();
  for (const auto& item : order.items) lines.push_back({0, item.quantity, item.unitPrice, 0, 0});
  if (order.discount <= 0 && order.paymentFee <= 0) return;
  // The shares depend on the order alone, so they are split here once rather than by every
  // figure that needs them.
  std::vector<std::int64_t> amounts(count);
  std::vector<Yen> discountShares(count);
  std::vector<Yen> feeShares(count);
  for (std::size_t i = 0; i < count; ++i) {
    amounts[i] = calc::checkedMul(order.items[i].quantity, order.items[i].unitPrice);
  }
  calc::WeightSplitter splitter;
  splitter.split(order.discount, amounts, discountShares);
  splitter.split(order.paymentFee, amounts, feeShares);
  for (std::size_t i = 0; i < count; ++i) {
    lines[firstLine + i].discountShare = discountShares[i];
    lines[firstLine + i].feeShare = feeShares[i];
  }
}

void OrderList::indexProducts() {
  products_ = calc::IdIndex();
  ordersOfProduct_.clear();
  for (std::size_t k = 0; k < records_.size(); ++k) indexOrder(k);
}

void OrderList::indexOrder(std::size_t k) {
  const auto orderIndex = static_cast<std::uint32_t>(k);
  const Order& order = records_[k];
  const std::uint32_t firstLine = orderFigures_[k].firstLine;
  for (std::size_t i = 0; i < order.items.size(); ++i) {
    const auto product = products_.insert(order.items[i].productId);
    lineFigures_[firstLine + i].product = product;
    if (product == ordersOfProduct_.size()) ordersOfProduct_.emplace_back();
    auto& orders = ordersOfProduct_[product];
    if (orders.empty() || orders.back() != orderIndex) orders.push_back(orderIndex);
  }
}

void to_json(nlohmann::json& j, const OrderList& orders) { j = orders.records(); }

}  // namespace velmora::data
