#pragma once

// The loaded orders in a compact form of their own, and beside them the figures the period
// analytics read from each order and line as a few integers in flat arrays, and the order lines
// as the sales screen lists them (sale lines naming their order and line). An order's texts lie
// in one shared arena (OrderTextStore), its status, channel and payment method are numbers into
// a table of the texts seen, and its lines lie together in one pool; the `Order` wire record is
// built only when one is asked for. Every change goes through this list, which derives the
// figures of the changed orders in the same step, so they always describe the orders as they
// are.
//
// The orders are held oldest first, so that new ones append, and every position taken or given
// here counts that way. List order (newest first) is only what iteration gives and what the
// constructor from records takes.

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/data/order_text_store.h"
#include "core/data/records.h"
#include "core/primitives/amount_split.h"
#include "core/primitives/id_index.h"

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

// One order line as held, with its shares of the order's discount, shipping income and payment
// fee, split over the order's lines by their amounts (OrderAmountSplitter).
struct LineFigures {
    Id id = 0;
    std::uint32_t product = 0;  // into productIds()
    std::uint32_t variant = 0;  // into the list's texts
    std::int64_t quantity = 0;
    Yen unitPrice = 0;
    Yen discountShare = 0;
    Yen feeShare = 0;
    Yen shippingShare = 0;

    friend bool operator==(const LineFigures&, const LineFigures&) = default;
};

// One order: its position in the list as held (oldest first).
struct OrderRef {
    std::uint32_t order = 0;
};

// One sale line: the line at `item` of the order at `order` in the list as held. It names the
// order rather than copying its texts; the wire record is OrderList::saleLine.
struct SaleLineRef {
    std::uint32_t order = 0;
    std::uint32_t item = 0;

    friend bool operator==(const SaleLineRef&, const SaleLineRef&) = default;
};

// yyyymmdd for a text of four, two and two digits joined by '-', else kNotPlainDate. Such numbers
// order as the texts do.
std::int32_t plainDateNumber(std::string_view text);

// Texts numbered in order of first appearance, each held once.
class TextTable {
public:
    std::uint32_t code(std::string_view text);
    const std::string& text(std::uint32_t code) const { return texts_[code]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::vector<std::string> texts_;
    std::map<std::string, std::uint32_t, std::less<>> codes_;
};

class OrderList {
public:
    // The records in list order (newest first), each built when reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Order;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Order;

        const_iterator() = default;
        const_iterator(const OrderList* list, std::size_t remaining) : list_(list), remaining_(remaining) {}
        Order operator*() const { return list_->order(remaining_ - 1); }
        const_iterator& operator++() {
            --remaining_;
            return *this;
        }
        const_iterator operator++(int) {
            auto before = *this;
            --remaining_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.remaining_ == b.remaining_;
        }

    private:
        const OrderList* list_ = nullptr;
        std::size_t remaining_ = 0;  // the held position after the one reached
    };

    OrderList() = default;
    OrderList(const std::vector<Order>& orders);  // NOLINT: a list is built from its records, in list order
    OrderList(std::initializer_list<Order> orders);

    // Adds an order after all others in list order (as the oldest).
    void push_back(const Order& order);
    // Newest order date first, equal dates by id descending: the order of the loaded list.
    static bool newestFirst(const Order& a, const Order& b);
    // Replaces the orders whose id is among `ids` by `fresh`, the current records of those ids (an
    // order deleted has none), keeping the list sorted newest first. The orders are held oldest
    // first, so an order newer than all others is appended: only the orders after the first
    // changed place move, only the fresh orders' lines are split and appended to the line pool,
    // and the product lists are renumbered from the first changed place on, the sale lines from
    // the first changed date on. Returns the orders that left.
    std::vector<Order> replace(const std::unordered_set<Id>& ids, std::vector<Order> fresh);

    // In list order: newest first.
    const_iterator begin() const { return {this, size()}; }
    const_iterator end() const { return {this, 0}; }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }

    // The order at a position in the list as held, oldest first (the reverse of list order); its
    // lines name it as their order. The figures' positions and ordersWithProduct() count the same
    // way.
    Order order(std::size_t k) const;
    Id id(std::size_t k) const { return ids_[k]; }
    std::string_view date(std::size_t k) const { return texts_.date(fields_[k].texts); }
    std::string_view orderNumber(std::size_t k) const { return texts_.orderNumber(fields_[k].texts); }
    std::string_view customerName(std::size_t k) const { return texts_.customerName(fields_[k].texts); }
    std::string_view memo(std::size_t k) const { return texts_.memo(fields_[k].texts); }
    // The order's number, customer name and memo joined by blanks: the texts a search reads.
    std::string searchText(std::size_t k) const { return texts_.searchText(fields_[k].texts); }
    std::string_view status(std::size_t k) const { return codes_.text(fields_[k].status); }
    std::string_view channel(std::size_t k) const { return codes_.text(fields_[k].channel); }
    std::string_view paymentMethod(std::size_t k) const { return codes_.text(fields_[k].paymentMethod); }
    Yen paymentFee(std::size_t k) const { return fields_[k].paymentFee; }
    // The order's lines, in order.
    std::span<const LineFigures> lines(std::size_t k) const {
        return {lineFigures_.data() + orderFigures_[k].firstLine, orderFigures_[k].lineCount};
    }
    const std::string& variant(const LineFigures& line) const { return codes_.text(line.variant); }

    // Whether the orders are held in ascending order of the date texts, as a list loaded newest
    // first is, so that the orders of a date range lie together and can be found by binary search.
    bool heldInDateOrder() const { return heldInDateOrder_; }

    // Parallel to the orders as held.
    const std::vector<OrderFigures>& orderFigures() const { return orderFigures_; }
    // An order's lines lie together from its figures' firstLine; the pool may also hold the lines
    // of orders replaced since it was last laid out.
    const std::vector<LineFigures>& lineFigures() const { return lineFigures_; }
    // Every order line as a sale line, oldest first: by order date, equal dates by line id.
    const std::vector<SaleLineRef>& saleLines() const { return saleLines_; }
    // The heap its per-order and per-line parts hold (what grows with the orders); the tables of
    // distinct texts and products are left out.
    std::size_t heapBytes() const;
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
    // The positions of the orders with a line of productIds()[product], ascending.
    const std::vector<std::uint32_t>& ordersWithProduct(std::uint32_t product) const {
        return ordersOfProduct_[product];
    }

private:
    friend class OrderListLoader;

    // An order's fields besides its id and figures.
    struct Fields {
        Yen paymentFee = 0;
        OrderTextStore::Entry texts;
        std::uint32_t status = 0;
        std::uint32_t channel = 0;
        std::uint32_t paymentMethod = 0;
    };

    // The order's fields, its texts added to the store.
    Fields fieldsOf(const Order& order);
    // The number of a product, numbered anew when it is new.
    std::uint32_t numberProduct(Id productId);
    // Appends the order's lines, their products numbered, with their shares of its amounts.
    void appendLines(const Order& order, std::vector<LineFigures>& lines, OrderAmountSplitter& splitter);
    // The sale lines, the products' order lists and the date order of the orders held, worked
    // out anew.
    void deriveFigures();
    // Sale line order: date, then line id (then order id and line order, for lines of one id).
    bool saleLineBefore(SaleLineRef a, SaleLineRef b) const;
    // The same for two lines of one date.
    bool sameDateLineBefore(SaleLineRef a, SaleLineRef b) const;
    // Sorts the sale lines from `from` on, given in held order: by date runs when the orders are
    // held in date order, each run by line id.
    void sortSaleLines(std::vector<SaleLineRef>::iterator from);
    // Adds `k` to the order lists of the products of its lines; those stay sorted when they hold
    // no position after it. `joined`, when given, gains the products whose list `k`
    // joined.
    void indexOrder(std::size_t k, std::vector<std::uint32_t>* joined = nullptr);
    // Lays the line pool and the text arena out again once replaced orders take up too much.
    void compact();

    bool heldInDateOrder_ = true;
    std::vector<Id> ids_;  // a search for written orders reads these alone
    std::vector<OrderFigures> orderFigures_;
    std::vector<Fields> fields_;
    OrderTextStore texts_;
    TextTable codes_;
    std::vector<LineFigures> lineFigures_;
    std::size_t deadLines_ = 0;  // lines of orders no longer held
    IdIndex products_;
    std::vector<std::vector<std::uint32_t>> ordersOfProduct_;
    std::vector<SaleLineRef> saleLines_;
};

// Order lines read apart from their orders (on a thread of their own while the orders are read),
// until a loader joins them to the orders: each keeps its order's id, and its variant as a code
// among the variants read with it.
class OrderLinesRead {
public:
    void reserve(std::size_t lines);
    void add(const OrderItem& item);

private:
    friend class OrderListLoader;
    struct Line {
        Id order = 0;  // the order's id as read; its position in the list once joined
        Id productId = 0;
        LineFigures line;
    };
    std::vector<Line> lines_;
    TextTable variants_;
};

// Builds a list from rows as they are read: the orders oldest first, each without its lines,
// then the lines in any order, each naming its order by id. Lines of no order added are left
// out; an order's lines keep the order they came in.
class OrderListLoader {
public:
    // Room for the orders and lines to come and a few written later (see capacityToHold).
    void reserveOrders(std::size_t orders);
    void reserveLines(std::size_t lines);
    void addOrder(const Order& order);
    // Puts the orders added so far in the order they are held (by date text, equal dates by id),
    // so that they can be read in the table's own order, with no index lookups. Before the lines.
    void sortOrders();
    // Joins the lines read to the orders added, in the order the lines came; a line whose order
    // was not added (written between the two reads) is left out. After sortOrders, once.
    void addLines(OrderLinesRead read);
    OrderList finish();

private:
    friend class OrderList;  // builds a list from its records through the same steps
    void addLineOf(std::uint32_t order, const OrderItem& item);

    OrderList list_;
    std::vector<OrderLinesRead::Line> lines_;
};

// The records' wire form: the same array as of the records alone.
void to_json(nlohmann::json& j, const OrderList& orders);

}  // namespace velmora::data
