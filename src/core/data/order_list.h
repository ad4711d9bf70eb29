#pragma once

// The loaded orders, and beside them the figures the period analytics read from each order and
// line as a few integers in two flat arrays. The records are reached read-only: every change
// goes through this list, which derives the figures of the changed orders in the same step, so
// they always describe the records as they are.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

// One order line's figures with its shares of the order's discount and payment fee, split over
// the order's lines by their amounts.
struct LineFigures {
  std::uint32_t product = 0;  // into productIds()
  std::int64_t quantity = 0;
  Yen unitPrice = 0;
  Yen discountShare = 0;
  Yen feeShare = 0;

  friend bool operator==(const LineFigures&, const LineFigures&) = default;
};

// yyyymmdd for a text of four, two and two digits joined by '-', else kNotPlainDate. Such numbers
// order as the texts do.
std::int32_t plainDateNumber(std::string_view text);

class OrderList {
 public:
  OrderList() = default;
  OrderList(std::vector<Order> orders);  // NOLINT: a list is built from its records
  OrderList(std::initializer_list<Order> orders);

  void push_back(Order order);
  // Moves the records out, leaving the list empty; a changed list is built anew from them.
  std::vector<Order> takeRecords();

  const std::vector<Order>& records() const { return records_; }
  std::vector<Order>::const_iterator begin() const { return records_.begin(); }
  std::vector<Order>::const_iterator end() const { return records_.end(); }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const Order& operator[](std::size_t k) const { return records_[k]; }
  const Order* data() const { return records_.data(); }

  // Parallel to records().
  const std::vector<OrderFigures>& orderFigures() const { return orderFigures_; }
  const std::vector<LineFigures>& lineFigures() const { return lineFigures_; }
  // Product row ids in order of their first line in the list.
  const std::vector<Id>& productIds() const { return products_.ids(); }
  // The orders (indexes into records()) with a line of productIds()[product], in list order.
  const std::vector<std::uint32_t>& ordersWithProduct(std::uint32_t product) const {
    return ordersOfProduct_[product];
  }

 private:
  void deriveFigures();
  void addFigures(const Order& order);

  std::vector<Order> records_;
  std::vector<OrderFigures> orderFigures_;
  std::vector<LineFigures> lineFigures_;
  calc::IdIndex products_;
  std::vector<std::vector<std::uint32_t>> ordersOfProduct_;
};

// The records' wire form: the same array as of the records alone.
void to_json(nlohmann::json& j, const OrderList& orders);

}  // namespace velmora::data
