#pragma once

// The loaded orders, and beside them the figures the period analytics read from each order and
// line as a few integers in two flat arrays, and the order lines as the sales screen lists them
// (sale lines naming their order and line). The records are reached read-only: every change
// goes through this list, which derives the figures of the changed orders in the same step, so
// they always describe the records as they are.

#include <cstdint>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/calc/allocation.h"
#include "core/calc/id_index.h"
#include "core/data/records.h"

namespace velmora::data {

// One order's figures.
struct OrderFigures {
  static constexpr std::int32_t kNotPlainDate = -1;

  std::int32_t date = kNotPlainDate;  // yyyymmdd of a "dddd-dd-dd" date text, else kNotPlainDate
  bool counted = false;               // the status counts as a sale
  Yen discount = 0;
  Yen shippingIncome = 0;
  std::uint32_t firstLine = 0;  // into the line figures
  std::uint32_t lineCount = 0;

  friend bool operator==(const OrderFigures&, const OrderFigures&) = default;
};

// One order line's figures with its shares of the order's discount, shipping income and payment
// fee, split over the order's lines by their amounts (calc::OrderAmountSplitter).
struct LineFigures {
  std::uint32_t product = 0;  // into productIds()
  std::int64_t quantity = 0;
  Yen unitPrice = 0;
  Yen discountShare = 0;
  Yen feeShare = 0;
  Yen shippingShare = 0;

  friend bool operator==(const LineFigures&, const LineFigures&) = default;
};

// One sale line: the line at `item` of the order at `order` in OrderList::held(). It names the
// order rather than copying its texts; the wire record is OrderList::saleLine.
struct SaleLineRef {
  std::uint32_t order = 0;
  std::uint32_t item = 0;

  friend bool operator==(const SaleLineRef&, const SaleLineRef&) = default;
};

// yyyymmdd for a text of four, two and two digits joined by '-', else kNotPlainDate. Such numbers
// order as the texts do.
std::int32_t plainDateNumber(std::string_view text);

class OrderList {
 public:
  using const_iterator = std::vector<Order>::const_reverse_iterator;

  OrderList() = default;
  OrderList(std::vector<Order> orders);  // NOLINT: a list is built from its records, in list order
  OrderList(std::initializer_list<Order> orders);
  // A list from its records as held: oldest first, the reverse of list order.
  static OrderList fromOldestFirst(std::vector<Order> held);

  // Adds an order after all others in list order (as the oldest).
  void push_back(Order order);
  // Newest order date first, equal dates by id descending: the order of the loaded list.
  static bool newestFirst(const Order& a, const Order& b);
  // Replaces the orders whose id is among `ids` by `fresh`, the current records of those ids (an
  // order deleted has none), keeping the list sorted newest first. The records are held oldest
  // first, so an order newer than all others is appended: only the records after the first
  // changed place move, only the fresh orders' lines are split and appended to the line figures,
  // and the product lists are renumbered from the first changed place on, the sale lines from
  // the first changed date on. Returns the orders that left.
  std::vector<Order> replace(const std::unordered_set<Id>& ids, std::vector<Order> fresh);

  // In list order: newest first.
  const_iterator begin() const { return held_.rbegin(); }
  const_iterator end() const { return held_.rend(); }
  std::size_t size() const { return held_.size(); }
  bool empty() const { return held_.empty(); }

  // The records as held, oldest first (the reverse of list order). The figures' positions and
  // ordersWithProduct() index this vector.
  const std::vector<Order>& held() const { return held_; }

  // Whether held() is in ascending order of the date texts, as a list loaded newest first is,
  // so that the orders of a date range lie together and can be found by binary search.
  bool heldInDateOrder() const { return heldInDateOrder_; }

  // Parallel to held().
  const std::vector<OrderFigures>& orderFigures() const { return orderFigures_; }
  // An order's lines lie together from its figures' firstLine; the array may also hold the
  // lines of orders replaced since it was last laid out.
  const std::vector<LineFigures>& lineFigures() const { return lineFigures_; }
  // Every order line as a sale line, oldest first: by order date, equal dates by line id.
  const std::vector<SaleLineRef>& saleLines() const { return saleLines_; }
  const Order& orderOf(SaleLineRef line) const { return held_[line.order]; }
  const OrderItem& itemOf(SaleLineRef line) const { return held_[line.order].items[line.item]; }
  const LineFigures& figuresOf(SaleLineRef line) const {
    return lineFigures_[orderFigures_[line.order].firstLine + line.item];
  }
  // The line's wire record: its order's fields, and in orderDiscount, shippingIncome and
  // paymentFee the line's shares of the order's amounts, so that the lines of an order add up
  // to it.
  SaleLine saleLine(SaleLineRef line) const;

  // Product row ids in order of first appearance; a product whose orders are all gone keeps
  // its number and an empty order list.
  const std::vector<Id>& productIds() const { return products_.ids(); }
  // The positions in held() of the orders with a line of productIds()[product], ascending.
  const std::vector<std::uint32_t>& ordersWithProduct(std::uint32_t product) const {
    return ordersOfProduct_[product];
  }

 private:
  void deriveFigures();
  // The order's figures with its lines to come at `firstLine`.
  static OrderFigures orderFiguresOf(const Order& order, std::uint32_t firstLine);
  // Appends the order's line figures with their shares; their product is set by indexOrder.
  static void appendLines(const Order& order, std::vector<LineFigures>& lines, calc::OrderAmountSplitter& splitter);
  // Sale line order: date, then line id (then order id and line order, for lines of one id).
  bool saleLineBefore(SaleLineRef a, SaleLineRef b) const;
  // The same for two lines of one date.
  bool sameDateLineBefore(SaleLineRef a, SaleLineRef b) const;
  // Sorts the sale lines from `from` on, given in held order: by date runs when held() is in
  // date order, each run by line id.
  void sortSaleLines(std::vector<SaleLineRef>::iterator from);
  // Numbers the products of the order at `k` and adds `k` to their order lists; those stay sorted
  // when they hold no position after it. `joined`, when given, gains the products whose list `k`
  // joined.
  void indexOrder(std::size_t k, std::vector<std::uint32_t>* joined = nullptr);
  // Lays the line figures out again in held order once replaced orders' lines take up too much.
  void compactLines();

  std::vector<Order> held_;
  bool heldInDateOrder_ = true;
  std::vector<Id> ids_;  // held_'s ids: a search for written orders reads these alone
  std::vector<OrderFigures> orderFigures_;
  std::vector<LineFigures> lineFigures_;
  std::size_t deadLines_ = 0;  // lines of orders no longer held
  calc::IdIndex products_;
  std::vector<std::vector<std::uint32_t>> ordersOfProduct_;
  std::vector<SaleLineRef> saleLines_;
};

// The records' wire form: the same array as of the records alone.
void to_json(nlohmann::json& j, const OrderList& orders);

}  // namespace velmora::data
