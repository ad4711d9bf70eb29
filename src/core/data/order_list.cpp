#include "core/data/order_list.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/calc/allocation.h"
#include "core/calc/arithmetic.h"
#include "core/calc/profit.h"
#include "core/data/id_list.h"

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

OrderList::OrderList(std::vector<Order> orders) : held_(std::move(orders)) {
  std::reverse(held_.begin(), held_.end());
  deriveFigures();
}

OrderList::OrderList(std::initializer_list<Order> orders) : held_(std::rbegin(orders), std::rend(orders)) {
  deriveFigures();
}

OrderList OrderList::fromOldestFirst(std::vector<Order> held) {
  OrderList list;
  list.held_ = std::move(held);
  list.deriveFigures();
  return list;
}

bool OrderList::newestFirst(const Order& a, const Order& b) {
  return a.orderDate != b.orderDate ? a.orderDate > b.orderDate : a.id > b.id;
}

void OrderList::push_back(Order order) {
  held_.insert(held_.begin(), std::move(order));
  deriveFigures();
}

void OrderList::deriveFigures() {
  std::size_t lines = 0;
  for (const auto& order : held_) lines += order.items.size();
  heldInDateOrder_ = std::is_sorted(held_.begin(), held_.end(), [](const Order& a, const Order& b) {
    return a.orderDate < b.orderDate;
  });
  ids_.clear();
  orderFigures_.clear();
  lineFigures_.clear();
  deadLines_ = 0;
  products_ = calc::IdIndex();
  ordersOfProduct_.clear();
  // Room for the orders written while the program runs, as the list of orders has: the first
  // write after a load does not move every figure.
  orderFigures_.reserve(capacityToHold(held_.size()));
  lineFigures_.reserve(capacityToHold(lines));
  ids_.reserve(capacityToHold(held_.size()));
  saleLines_.clear();
  saleLines_.reserve(capacityToHold(lines));
  calc::OrderAmountSplitter splitter;
  for (std::size_t k = 0; k < held_.size(); ++k) {
    ids_.push_back(held_[k].id);
    orderFigures_.push_back(orderFiguresOf(held_[k], static_cast<std::uint32_t>(lineFigures_.size())));
    appendLines(held_[k], lineFigures_, splitter);
    indexOrder(k);
    for (std::uint32_t i = 0; i < held_[k].items.size(); ++i) saleLines_.push_back({static_cast<std::uint32_t>(k), i});
  }
  sortSaleLines(saleLines_.begin());
}

bool OrderList::saleLineBefore(SaleLineRef a, SaleLineRef b) const {
  const Order& orderA = held_[a.order];
  const Order& orderB = held_[b.order];
  if (orderA.orderDate != orderB.orderDate) return orderA.orderDate < orderB.orderDate;
  return sameDateLineBefore(a, b);
}

bool OrderList::sameDateLineBefore(SaleLineRef a, SaleLineRef b) const {
  const Order& orderA = held_[a.order];
  const Order& orderB = held_[b.order];
  const Id lineA = orderA.items[a.item].id;
  const Id lineB = orderB.items[b.item].id;
  // Line ids are unique in the database; lines made in memory may share one.
  if (lineA != lineB) return lineA < lineB;
  return orderA.id != orderB.id ? orderA.id < orderB.id : a.item < b.item;
}

void OrderList::sortSaleLines(std::vector<SaleLineRef>::iterator from) {
  const auto before = [this](SaleLineRef a, SaleLineRef b) { return saleLineBefore(a, b); };
  if (!heldInDateOrder_) {
    std::sort(from, saleLines_.end(), before);
    return;
  }
  // Held order is date order already: only the lines of one date may need another order, when an
  // order written later holds lines with smaller ids than its neighbours'. A run of one order's
  // lines has one date without a look at it.
  const auto sameDateBefore = [this](SaleLineRef a, SaleLineRef b) { return sameDateLineBefore(a, b); };
  while (from != saleLines_.end()) {
    const std::string& date = held_[from->order].orderDate;
    auto to = from + 1;
    while (to != saleLines_.end() && (to->order == (to - 1)->order || held_[to->order].orderDate == date)) ++to;
    if (!std::is_sorted(from, to, sameDateBefore)) std::sort(from, to, sameDateBefore);
    from = to;
  }
}

SaleLine OrderList::saleLine(SaleLineRef line) const {
  const Order& order = orderOf(line);
  const OrderItem& item = itemOf(line);
  const LineFigures& figures = figuresOf(line);
  SaleLine sale;
  sale.id = item.id;
  sale.orderId = order.id;
  sale.orderNumber = order.orderNumber;
  sale.date = order.orderDate;
  sale.productId = item.productId;
  sale.quantity = item.quantity;
  sale.unitPrice = item.unitPrice;
  sale.lineSubtotal = calc::checkedMul(item.quantity, item.unitPrice);
  sale.orderDiscount = figures.discountShare;
  sale.shippingIncome = figures.shippingShare;
  sale.paymentFee = figures.feeShare;
  sale.channel = order.channel;
  sale.paymentMethod = order.paymentMethod;
  sale.customerName = order.customerName;
  sale.status = order.status;
  sale.memo = order.memo;
  return sale;
}

std::vector<Order> OrderList::replace(const std::unordered_set<Id>& ids, std::vector<Order> fresh) {
  constexpr std::uint32_t kGone = 0xffffffffu;
  const auto older = [](const Order& a, const Order& b) { return newestFirst(b, a); };
  // The fresh orders' figures first: a failure leaves the list as it was.
  std::sort(fresh.begin(), fresh.end(), older);
  std::vector<OrderFigures> freshFigures;
  std::vector<LineFigures> freshLines;
  calc::OrderAmountSplitter splitter;
  for (const auto& order : fresh) {
    freshFigures.push_back(orderFiguresOf(order, static_cast<std::uint32_t>(freshLines.size())));
    appendLines(order, freshLines, splitter);
  }

  // The orders replaced leave; those after the first of them close up. `afterRemoval` maps the
  // old positions from `removedFrom` on to their new ones.
  const IdList replaced(ids);
  const std::size_t oldSize = held_.size();
  std::size_t removedFrom = oldSize;
  for (std::size_t k = 0; k < oldSize; ++k) {
    if (replaced.contains(ids_[k])) {
      removedFrom = k;
      break;
    }
  }
  // The sale lines dated before every order that leaves or comes belong to orders that keep
  // their place (in a list held in date order): the sale lines from the first of that date on
  // are the only ones to look at.
  std::size_t saleFrom = 0;
  if (heldInDateOrder_) {
    std::optional<std::string> fromDate;
    if (removedFrom < oldSize) fromDate = held_[removedFrom].orderDate;
    if (!fresh.empty() && (!fromDate || fresh.front().orderDate < *fromDate)) fromDate = fresh.front().orderDate;
    const auto datedBefore = [this](SaleLineRef line, const std::string& date) {
      return held_[line.order].orderDate < date;
    };
    saleFrom = fromDate ? static_cast<std::size_t>(
                              std::lower_bound(saleLines_.begin(), saleLines_.end(), *fromDate, datedBefore) -
                              saleLines_.begin())
                        : saleLines_.size();
  }
  std::vector<Order> removed;
  std::vector<std::uint32_t> afterRemoval;
  std::size_t kept = removedFrom;
  for (std::size_t k = removedFrom; k < oldSize; ++k) {
    if (replaced.contains(ids_[k])) {
      afterRemoval.push_back(kGone);
      deadLines_ += orderFigures_[k].lineCount;
      removed.push_back(std::move(held_[k]));
      continue;
    }
    afterRemoval.push_back(static_cast<std::uint32_t>(kept));
    if (kept != k) {
      held_[kept] = std::move(held_[k]);
      ids_[kept] = ids_[k];
      orderFigures_[kept] = orderFigures_[k];
    }
    ++kept;
  }

  // The fresh orders merged in from the back: the kept orders before `mergedFrom` stay put, and
  // `afterMerge` maps the kept positions from there on. The fresh lines go after all others. A
  // merge by date keeps a list held in date order so.
  const auto lineBase = static_cast<std::uint32_t>(lineFigures_.size());
  lineFigures_.insert(lineFigures_.end(), freshLines.begin(), freshLines.end());
  std::size_t k = kept + fresh.size();
  held_.resize(k);
  ids_.resize(k);
  orderFigures_.resize(k);
  std::size_t i = kept;
  std::vector<std::uint32_t> freshAt(fresh.size());
  std::vector<std::uint32_t> afterMerge;
  for (std::size_t j = fresh.size(); j > 0;) {
    --k;
    if (i > 0 && older(fresh[j - 1], held_[i - 1])) {
      --i;
      held_[k] = std::move(held_[i]);
      ids_[k] = ids_[i];
      orderFigures_[k] = orderFigures_[i];
      afterMerge.push_back(static_cast<std::uint32_t>(k));
    } else {
      --j;
      held_[k] = std::move(fresh[j]);
      ids_[k] = held_[k].id;
      orderFigures_[k] = freshFigures[j];
      orderFigures_[k].firstLine += lineBase;
      freshAt[j] = static_cast<std::uint32_t>(k);
    }
  }
  const std::size_t mergedFrom = i;
  std::reverse(afterMerge.begin(), afterMerge.end());  // filled from the back
  const auto newPosition = [&](std::uint32_t old) -> std::uint32_t {
    std::uint32_t position = old;
    if (old >= removedFrom) position = afterRemoval[old - removedFrom];
    if (position == kGone || position < mergedFrom) return position;
    return afterMerge[position - mergedFrom];
  };

  // Order positions before the first change keep their number; the product lists are mapped
  // from there on (the map keeps their order) and gain the fresh orders.
  const auto firstChanged = static_cast<std::uint32_t>(std::min(removedFrom, mergedFrom));
  std::vector<std::size_t> mappedFrom(ordersOfProduct_.size());
  for (std::size_t product = 0; product < ordersOfProduct_.size(); ++product) {
    auto& orders = ordersOfProduct_[product];
    auto out = std::lower_bound(orders.begin(), orders.end(), firstChanged);
    mappedFrom[product] = static_cast<std::size_t>(out - orders.begin());
    for (auto in = out; in != orders.end(); ++in) {
      if (const auto position = newPosition(*in); position != kGone) *out++ = position;
    }
    orders.erase(out, orders.end());
  }
  std::vector<std::uint32_t> gained;
  for (const auto position : freshAt) indexOrder(position, &gained);
  mappedFrom.resize(ordersOfProduct_.size(), 0);  // a new product's list is all fresh
  std::sort(gained.begin(), gained.end());
  gained.erase(std::unique(gained.begin(), gained.end()), gained.end());
  for (const auto product : gained) {
    auto& orders = ordersOfProduct_[product];
    std::sort(orders.begin() + static_cast<std::ptrdiff_t>(mappedFrom[product]), orders.end());
  }

  // The sale lines from saleFrom on follow their orders to their new places, those of the orders
  // gone leave, and the fresh orders' lines are merged in.
  auto out = saleLines_.begin() + static_cast<std::ptrdiff_t>(saleFrom);
  for (auto in = out; in != saleLines_.end(); ++in) {
    if (const auto position = newPosition(in->order); position != kGone) *out++ = {position, in->item};
  }
  saleLines_.erase(out, saleLines_.end());
  const auto freshFrom = static_cast<std::ptrdiff_t>(saleLines_.size());
  for (std::size_t j = 0; j < fresh.size(); ++j) {
    for (std::uint32_t i = 0; i < held_[freshAt[j]].items.size(); ++i) saleLines_.push_back({freshAt[j], i});
  }
  sortSaleLines(saleLines_.begin() + freshFrom);
  std::inplace_merge(saleLines_.begin() + static_cast<std::ptrdiff_t>(saleFrom), saleLines_.begin() + freshFrom,
                     saleLines_.end(), [this](SaleLineRef a, SaleLineRef b) { return saleLineBefore(a, b); });

  if (deadLines_ > lineFigures_.size() / 2) compactLines();
  return removed;
}

void OrderList::compactLines() {
  std::vector<LineFigures> lines;
  lines.reserve(lineFigures_.size() - deadLines_);
  for (auto& figures : orderFigures_) {
    const auto first = lineFigures_.begin() + figures.firstLine;
    figures.firstLine = static_cast<std::uint32_t>(lines.size());
    lines.insert(lines.end(), first, first + figures.lineCount);
  }
  lineFigures_ = std::move(lines);
  deadLines_ = 0;
}

OrderFigures OrderList::orderFiguresOf(const Order& order, std::uint32_t firstLine) {
  return {plainDateNumber(order.orderDate), calc::isCountedStatus(order.status), order.discount,
          order.shippingIncome,             firstLine,
          static_cast<std::uint32_t>(order.items.size())};
}

void OrderList::appendLines(const Order& order, std::vector<LineFigures>& lines,
                            calc::OrderAmountSplitter& splitter) {
  // The shares depend on the order alone, so they are split here once rather than by every
  // figure that needs them.
  const auto shares = splitter.split(order);
  for (std::size_t i = 0; i < order.items.size(); ++i) {
    const auto& item = order.items[i];
    lines.push_back({0, item.quantity, item.unitPrice, shares[i].discount, shares[i].paymentFee,
                     shares[i].shippingIncome});
  }
}

void OrderList::indexOrder(std::size_t k, std::vector<std::uint32_t>* joined) {
  const auto orderIndex = static_cast<std::uint32_t>(k);
  const Order& order = held_[k];
  const std::uint32_t firstLine = orderFigures_[k].firstLine;
  for (std::size_t i = 0; i < order.items.size(); ++i) {
    const auto product = products_.insert(order.items[i].productId);
    lineFigures_[firstLine + i].product = product;
    if (product == ordersOfProduct_.size()) ordersOfProduct_.emplace_back();
    auto& orders = ordersOfProduct_[product];
    if (orders.empty() || orders.back() != orderIndex) {
      orders.push_back(orderIndex);
      if (joined) joined->push_back(product);
    }
  }
}

void to_json(nlohmann::json& j, const OrderList& orders) {
  j = nlohmann::json::array();
  for (const auto& order : orders) j.push_back(order);
}

}  // namespace velmora::data
