/*
 * Keeps the orders in columns: per order position there are ids, packed figures and interned
 * fields. Every order's lines sit in one shared array, and each order owns a contiguous run from
 * firstLine. Products are numbered as they are met, and for each product a list holds the
 * ascending positions of its orders. saleLines_ holds (order position, line index) pairs sorted by
 * date, line id, order id and line index. OrderListLoader builds a list in steps: it takes the
 * orders, may sort them, then takes the lines, and finish lays the lines out, splits order amounts
 * over them and derives both indexes. replace swaps orders by id in place, remapping the indexes
 * rather than rebuilding them, and compacts once dead lines pile up.
 */
#include "core/data/order_list.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/data/id_list.h"
#include "core/primitives/amount_split.h"
#include "core/primitives/arithmetic.h"
#include "core/primitives/order_status.h"

namespace velmora::data {

namespace {

// The line range comes from the caller's position and from items.size(). A loader resets lineCount
// and counts the lines it is actually given.
OrderFigures orderFiguresOf(const Order& order, std::size_t firstLine) {
    return {plainDateNumber(order.orderDate),
            isCountedStatus(order.status),
            order.discount,
            order.shippingIncome,
            static_cast<std::uint32_t>(firstLine),
            static_cast<std::uint32_t>(order.items.size())};
}

// Splits the order's amounts over its lines by their amounts.
void splitShares(const OrderFigures& order, Yen paymentFee, std::span<LineFigures> lines,
                 OrderAmountSplitter& splitter) {
    // Each line keeps its own share of discount, fee and shipping income, so sale lines read them
    // without splitting again. The splitter is passed in, so one serves all the orders of a call.
    const auto shares = splitter.split(order.discount, order.shippingIncome, paymentFee, lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].discountShare = shares[i].discount;
        lines[i].feeShare = shares[i].paymentFee;
        lines[i].shippingShare = shares[i].shippingIncome;
    }
}

}  // namespace

// "2024-05-07" becomes 20240507. Any other shape, such as "2024-05-07T10:00" or "2024/05/07",
// gives kNotPlainDate. These eight-digit numbers order as their texts do.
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

// Interns a text: the first sighting gets the next code, so codes run 0, 1, 2 in first-seen order,
// and a repeat returns its existing code.
std::uint32_t TextTable::code(std::string_view text) {
    if (const auto found = codes_.find(text); found != codes_.end()) return found->second;
    const auto code = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    codes_.emplace(text, code);
    return code;
}

// The total line count is taken first, so the loader's line buffer is reserved once. The vector is
// walked from its back, so its last order takes position 0.
OrderList::OrderList(const std::vector<Order>& orders) {
    OrderListLoader loader;
    loader.reserveOrders(orders.size());
    std::size_t lines = 0;
    for (const auto& order : orders) lines += order.items.size();
    loader.reserveLines(lines);
    for (auto order = orders.rbegin(); order != orders.rend(); ++order) {
        // This is the position of the order about to be added, which its lines carry.
        const auto k = static_cast<std::uint32_t>(loader.list_.size());
        loader.addOrder(*order);
        for (const auto& item : order->items) loader.addLineOf(k, item);
    }
    *this = loader.finish();
}

OrderList::OrderList(std::initializer_list<Order> orders) : OrderList(std::vector<Order>(orders)) {}

void OrderListLoader::reserveOrders(std::size_t orders) {
    list_.ids_.reserve(capacityToHold(orders));
    list_.orderFigures_.reserve(capacityToHold(orders));
    list_.fields_.reserve(capacityToHold(orders));
}

void OrderListLoader::reserveLines(std::size_t lines) { lines_.reserve(lines); }

void OrderListLoader::addOrder(const Order& order) {
    list_.ids_.push_back(order.id);
    auto& figures = list_.orderFigures_.emplace_back(orderFiguresOf(order, 0));
    // finish adds one per line it holds, and addLines may drop lines, so the count must start at
    // zero rather than at items.size().
    figures.lineCount = 0;  // counted as the lines come
    list_.fields_.push_back(list_.fieldsOf(order));
}

// Lines carry order positions (addLineOf takes one, and addLines looks them up in ids_), so this
// must run before any lines are added.
void OrderListLoader::sortOrders() {
    OrderList& list = list_;
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    // Date numbers of plain dates order as their texts do; other dates are compared as texts.
    std::sort(order.begin(), order.end(), [&list](std::uint32_t a, std::uint32_t b) {
        const auto dateA = list.orderFigures_[a].date;
        const auto dateB = list.orderFigures_[b].date;
        // When either date is not plain, both are compared as texts. Equal dates fall through to
        // the order id.
        if (dateA != OrderFigures::kNotPlainDate && dateB != OrderFigures::kNotPlainDate) {
            if (dateA != dateB) return dateA < dateB;
        } else if (const auto textA = list.date(a), textB = list.date(b); textA != textB) {
            return textA < textB;
        }
        return list.ids_[a] < list.ids_[b];
    });
    const auto permute = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> sorted;
        // Reserving the old capacity keeps the spare room reserved for orders written later.
        sorted.reserve(values.capacity());
        for (const auto k : order) sorted.push_back(values[k]);
        values = std::move(sorted);
    };
    permute(list.ids_);
    permute(list.orderFigures_);
    permute(list.fields_);
}

void OrderLinesRead::reserve(std::size_t lines) { lines_.reserve(lines); }

// Lines read apart from their orders keep the order id in `order` and a variant code from the
// read's own table; addLines turns both into the list's values.
void OrderLinesRead::add(const OrderItem& item) {
    lines_.push_back({.order = item.orderId,
                      .productId = item.productId,
                      .line = {.id = item.id,
                               .variant = variants_.code(item.variant),
                               .quantity = item.quantity,
                               .unitPrice = item.unitPrice}});
}

void OrderListLoader::addLines(OrderLinesRead read) {
    // A read's code k may stand for another code in the list: read code 0 may be the list's code 3
    // when the list met other variants first.
    std::vector<std::uint32_t> variants(read.variants_.size());  // the read's codes as the list's
    for (std::uint32_t k = 0; k < variants.size(); ++k) variants[k] = list_.codes_.code(read.variants_.text(k));
    // The positions are taken as they now stand, so the lines land on the sorted positions.
    OrderPositions positions(list_.ids_);
    // Joined in place: the lines read become the loader's, with no second copy of them.
    auto kept = read.lines_.begin();
    for (auto& line : read.lines_) {
        const auto order = positions.find(line.order);
        // A line whose order is not in the list is dropped.
        if (!order) continue;
        line.order = *order;
        line.line.variant = variants[line.line.variant];
        *kept++ = line;
    }
    read.lines_.erase(kept, read.lines_.end());
    // This is an assignment, so lines added earlier through addLineOf are replaced, not kept.
    lines_ = std::move(read.lines_);
}

void OrderListLoader::addLineOf(std::uint32_t order, const OrderItem& item) {
    lines_.push_back({.order = order,
                      .productId = item.productId,
                      .line = {.id = item.id,
                               .variant = list_.codes_.code(item.variant),
                               .quantity = item.quantity,
                               .unitPrice = item.unitPrice}});
}

OrderList OrderListLoader::finish() {
    OrderList list = std::move(list_);
    // The lines laid out by order (the orders' lines in the order they came), with their product
    // ids beside them until the products are numbered in held order.
    std::vector<std::uint32_t> next(list.size(), 0);
    // Lines are placed by a counting sort on order. The counts give each order's firstLine as a
    // running sum, and each line goes to its order's next free slot. For example, orders 0 and 1
    // with lines arriving for 1, 0, 1 get counts 1 and 2 and firstLine 0 and 1. The lines land at
    // slots 1, 0 and 2, keeping their arrival order within an order.
    for (const auto& line : lines_) ++list.orderFigures_[line.order].lineCount;
    std::uint32_t firstLine = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        list.orderFigures_[k].firstLine = firstLine;
        next[k] = firstLine;
        firstLine += list.orderFigures_[k].lineCount;
    }
    list.lineFigures_.reserve(capacityToHold(lines_.size()));
    list.lineFigures_.resize(lines_.size());
    std::vector<Id> productOf(lines_.size());
    for (const auto& line : lines_) {
        const auto at = next[line.order]++;
        list.lineFigures_[at] = line.line;
        productOf[at] = line.productId;
    }
    // The loader's buffer is freed before the derived arrays are built, so both are not held at
    // once.
    lines_ = {};
    OrderAmountSplitter splitter;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto& figures = list.orderFigures_[k];
        for (std::uint32_t i = figures.firstLine; i < figures.firstLine + figures.lineCount; ++i) {
            // Products are numbered here in held order, one order's run at a time.
            list.lineFigures_[i].product = list.numberProduct(productOf[i]);
        }
        splitShares(figures, list.fields_[k].paymentFee,
                    {list.lineFigures_.data() + figures.firstLine, figures.lineCount}, splitter);
    }
    list.texts_.keepRoomToGrow();
    list.deriveFigures();
    return list;
}

// Compares the date texts, then ids, so among orders of one date the larger id comes first.
bool OrderList::newestFirst(const Order& a, const Order& b) {
    return a.orderDate != b.orderDate ? a.orderDate > b.orderDate : a.id > b.id;
}

void OrderList::push_back(const Order& order) {
    // Rebuilds the whole list from its orders, so one call costs as much as a load.
    std::vector<Order> orders(begin(), end());
    orders.push_back(order);
    *this = OrderList(orders);
}

Order OrderList::order(std::size_t k) const {
    const Fields& fields = fields_[k];
    const OrderFigures& figures = orderFigures_[k];
    Order order;
    order.id = ids_[k];
    order.orderNumber = orderNumber(k);
    order.orderDate = date(k);
    order.status = status(k);
    order.channel = channel(k);
    order.paymentMethod = paymentMethod(k);
    order.customerName = customerName(k);
    order.shippingIncome = figures.shippingIncome;
    order.discount = figures.discount;
    order.paymentFee = fields.paymentFee;
    order.memo = memo(k);
    order.createdAt = texts_.createdAt(fields.texts);
    order.updatedAt = texts_.updatedAt(fields.texts);
    order.items.reserve(figures.lineCount);
    // Each line's product number is turned back into its id; the lines come in their held order.
    for (const auto& line : lines(k)) {
        order.items.push_back(
            {line.id, order.id, productIds()[line.product], variant(line), line.quantity, line.unitPrice});
    }
    return order;
}

OrderList::Fields OrderList::fieldsOf(const Order& order) {
    Fields fields;
    fields.paymentFee = order.paymentFee;
    // The texts go to the text table under one handle; status, channel and payment method become
    // interned codes.
    fields.texts = texts_.add(order);
    fields.status = codes_.code(order.status);
    fields.channel = codes_.code(order.channel);
    fields.paymentMethod = codes_.code(order.paymentMethod);
    return fields;
}

std::uint32_t OrderList::numberProduct(Id productId) {
    // A new product gets the next number, equal to the count of product lists so far, and an empty
    // list with it.
    const auto product = products_.insert(productId);
    if (product == ordersOfProduct_.size()) ordersOfProduct_.emplace_back();
    return product;
}

void OrderList::appendLines(const Order& order, std::vector<LineFigures>& lines, OrderAmountSplitter& splitter) {
    // Lines are appended to the caller's vector; `first` marks where this order's run starts, and
    // the shares are split over that run alone.
    const std::size_t first = lines.size();
    for (const auto& item : order.items) {
        lines.push_back({.id = item.id,
                         .product = numberProduct(item.productId),
                         .variant = codes_.code(item.variant),
                         .quantity = item.quantity,
                         .unitPrice = item.unitPrice});
    }
    // The shares depend on the order alone, so they are split here once rather than by every
    // figure that needs them.
    splitShares(orderFiguresOf(order, first), order.paymentFee, std::span(lines).subspan(first), splitter);
}

void OrderList::deriveFigures() {
    heldInDateOrder_ = true;
    // This stays true while no date text is below the one before it. sortSaleLines and replace
    // skip work only when it holds.
    for (std::size_t k = 1; k < size() && heldInDateOrder_; ++k) heldInDateOrder_ = !(date(k) < date(k - 1));
    // The per-product lists are cleared, not dropped, so each product number keeps its list.
    for (auto& orders : ordersOfProduct_) orders.clear();
    saleLines_.clear();
    // Room for the orders written while the program runs, as the other arrays have: the first
    // write after a load does not move every sale line.
    saleLines_.reserve(capacityToHold(lineFigures_.size() - deadLines_));
    // Positions ascend, so each product's list comes out ascending, and the sale lines come out
    // grouped by order in held order before they are sorted.
    for (std::size_t k = 0; k < size(); ++k) {
        indexOrder(k);
        for (std::uint32_t i = 0; i < orderFigures_[k].lineCount; ++i) {
            saleLines_.push_back({static_cast<std::uint32_t>(k), i});
        }
    }
    sortSaleLines(saleLines_.begin());
}

// Dates are compared as texts, so plain and other date forms order by their characters.
bool OrderList::saleLineBefore(SaleLineRef a, SaleLineRef b) const {
    const auto dateA = date(a.order);
    const auto dateB = date(b.order);
    if (dateA != dateB) return dateA < dateB;
    return sameDateLineBefore(a, b);
}

bool OrderList::sameDateLineBefore(SaleLineRef a, SaleLineRef b) const {
    const Id lineA = figuresOf(a).id;
    const Id lineB = figuresOf(b).id;
    // Line ids are unique in the database; lines made in memory may share one.
    if (lineA != lineB) return lineA < lineB;
    // Ties fall to the order id, then to the line's index within its order.
    return ids_[a.order] != ids_[b.order] ? ids_[a.order] < ids_[b.order] : a.item < b.item;
}

void OrderList::sortSaleLines(std::vector<SaleLineRef>::iterator from) {
    const auto before = [this](SaleLineRef a, SaleLineRef b) { return saleLineBefore(a, b); };
    // When the list is not in date order, the range gets one full sort.
    if (!heldInDateOrder_) {
        std::sort(from, saleLines_.end(), before);
        return;
    }
    // Held order is date order already: only the lines of one date may need another order, when an
    // order written later holds lines with smaller ids than its neighbours'. A run of one order's
    // lines has one date without a look at it.
    const auto sameDateBefore = [this](SaleLineRef a, SaleLineRef b) { return sameDateLineBefore(a, b); };
    while (from != saleLines_.end()) {
        const std::string_view runDate = date(from->order);
        // A run is one date's lines. Lines of one order share its date, so only a change of order
        // needs a date compare.
        auto to = from + 1;
        while (to != saleLines_.end() && (to->order == (to - 1)->order || date(to->order) == runDate)) ++to;
        // is_sorted is checked first, so a run already in order costs one pass, not a sort.
        if (!std::is_sorted(from, to, sameDateBefore)) std::sort(from, to, sameDateBefore);
        from = to;
    }
}

SaleLine OrderList::saleLine(SaleLineRef line) const {
    const std::size_t k = line.order;
    const LineFigures& figures = figuresOf(line);
    SaleLine sale;
    sale.id = figures.id;
    sale.orderId = ids_[k];
    sale.orderNumber = orderNumber(k);
    sale.date = date(k);
    sale.productId = productIds()[figures.product];
    sale.quantity = figures.quantity;
    sale.unitPrice = figures.unitPrice;
    // The subtotal is quantity times unit price. Discount, shipping and fee are the line's shares,
    // split when the order was loaded or written.
    sale.lineSubtotal = checkedMul(figures.quantity, figures.unitPrice);
    sale.orderDiscount = figures.discountShare;
    sale.shippingIncome = figures.shippingShare;
    sale.paymentFee = figures.feeShare;
    sale.channel = channel(k);
    sale.paymentMethod = paymentMethod(k);
    sale.customerName = customerName(k);
    sale.status = status(k);
    sale.memo = memo(k);
    return sale;
}

// Removes the orders of `ids`, merges `fresh` in, and returns the removed orders as they were.
// Positions move, but both indexes are remapped in place, touching only what lies at or after the
// first change.
std::vector<Order> OrderList::replace(const std::unordered_set<Id>& ids, std::vector<Order> fresh) {
    constexpr std::uint32_t kGone = 0xffffffffu;
    const auto older = [](const Order& a, const Order& b) { return newestFirst(b, a); };
    // The fresh orders' figures first: a failure leaves the orders as they were.
    std::sort(fresh.begin(), fresh.end(), older);
    std::vector<OrderFigures> freshFigures;
    std::vector<LineFigures> freshLines;
    OrderAmountSplitter splitter;
    for (const auto& order : fresh) {
        freshFigures.push_back(orderFiguresOf(order, freshLines.size()));
        appendLines(order, freshLines, splitter);
    }

    // The orders replaced leave; those after the first of them close up. `afterRemoval` maps the
    // old positions from `removedFrom` on to their new ones.
    const IdList replaced(ids);
    const std::size_t oldSize = size();
    // This is the first position that leaves; every order before it keeps its place.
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
    // saleFrom is the first sale line dated on the earlier of two dates: the first removed order's
    // date and the oldest fresh order's date. With neither, no sale line is looked at; outside
    // date order, every sale line is.
    if (heldInDateOrder_) {
        std::optional<std::string> fromDate;
        if (removedFrom < oldSize) fromDate = std::string(date(removedFrom));
        if (!fresh.empty() && (!fromDate || fresh.front().orderDate < *fromDate)) fromDate = fresh.front().orderDate;
        const auto datedBefore = [this](SaleLineRef line, const std::string& before) {
            return date(line.order) < before;
        };
        saleFrom = fromDate ? static_cast<std::size_t>(
                                  std::lower_bound(saleLines_.begin(), saleLines_.end(), *fromDate, datedBefore) -
                                  saleLines_.begin())
                            : saleLines_.size();
    }
    std::vector<Order> removed;
    std::vector<std::uint32_t> afterRemoval;
    std::size_t kept = removedFrom;
    // Kept orders close up toward removedFrom. For example, held ids 10, 11, 12, 13 with 11
    // replaced give removedFrom 1, afterRemoval gone, 1, 2, and kept 3. The removed orders' lines
    // stay in lineFigures_ as dead lines, and their texts are released.
    for (std::size_t k = removedFrom; k < oldSize; ++k) {
        if (replaced.contains(ids_[k])) {
            afterRemoval.push_back(kGone);
            removed.push_back(order(k));
            deadLines_ += orderFigures_[k].lineCount;
            texts_.release(fields_[k].texts);
            continue;
        }
        afterRemoval.push_back(static_cast<std::uint32_t>(kept));
        if (kept != k) {
            ids_[kept] = ids_[k];
            orderFigures_[kept] = orderFigures_[k];
            fields_[kept] = fields_[k];
        }
        ++kept;
    }

    // The fresh orders merged in from the back: the kept orders before `mergedFrom` stay put, and
    // `afterMerge` maps the kept positions from there on. The fresh lines go after all others. A
    // merge by date keeps a list held in date order so.
    const auto lineBase = static_cast<std::uint32_t>(lineFigures_.size());
    lineFigures_.insert(lineFigures_.end(), freshLines.begin(), freshLines.end());
    // The arrays grow to kept plus fresh. k fills from the back, while i walks the kept orders
    // down and j the fresh ones.
    std::size_t k = kept + fresh.size();
    ids_.resize(k);
    orderFigures_.resize(k);
    fields_.resize(k);
    std::size_t i = kept;
    std::vector<std::uint32_t> freshAt(fresh.size());
    std::vector<std::uint32_t> afterMerge;
    const auto freshOlderThanHeld = [this](const Order& order, std::size_t held) {
        const auto heldDate = date(held);
        return heldDate != order.orderDate ? heldDate > order.orderDate : ids_[held] > order.id;
    };
    for (std::size_t j = fresh.size(); j > 0;) {
        --k;
        // A held order newer than the freshest remaining one moves up to k; otherwise the fresh
        // order takes k. For example, kept (date, id) A1, B2, D3 with fresh C5: D3 moves from 2 to
        // 3 and C5 takes 2, so mergedFrom is 2 and afterMerge is [3]. Since k - i always equals j,
        // k stays above i, and no held entry is overwritten before it moves.
        if (i > 0 && freshOlderThanHeld(fresh[j - 1], i - 1)) {
            --i;
            ids_[k] = ids_[i];
            orderFigures_[k] = orderFigures_[i];
            fields_[k] = fields_[i];
            afterMerge.push_back(static_cast<std::uint32_t>(k));
        } else {
            --j;
            ids_[k] = fresh[j].id;
            orderFigures_[k] = freshFigures[j];
            // freshFigures count firstLine from the start of freshLines, which now sit from
            // lineBase on.
            orderFigures_[k].firstLine += lineBase;
            fields_[k] = fieldsOf(fresh[j]);
            freshAt[j] = static_cast<std::uint32_t>(k);
        }
    }
    const std::size_t mergedFrom = i;
    std::reverse(afterMerge.begin(), afterMerge.end());  // filled from the back
    // Maps an old position to its final one: through afterRemoval from removedFrom on, then
    // through afterMerge from mergedFrom on. A gone position stays gone.
    const auto newPosition = [&](std::uint32_t old) -> std::uint32_t {
        std::uint32_t position = old;
        if (old >= removedFrom) position = afterRemoval[old - removedFrom];
        if (position == kGone || position < mergedFrom) return position;
        return afterMerge[position - mergedFrom];
    };

    // Order positions before the first change keep their number; the product lists are mapped
    // from there on (the map keeps their order) and gain the fresh orders.
    const auto firstChanged = static_cast<std::uint32_t>(std::min(removedFrom, mergedFrom));
    // This is sized after the fresh lines numbered their products, so a new product has an empty
    // list here.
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
    // Fresh positions are appended to their products' lists and may lie below remapped ones. Only
    // the products that gained are sorted, and only from mappedFrom on, since everything before
    // that lies below every change.
    for (const auto position : freshAt) indexOrder(position, &gained);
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
    // Fresh orders sit oldest first, so in a list held in date order their lines arrive in date
    // order. The tail sort then only orders lines within a date.
    for (const auto position : freshAt) {
        for (std::uint32_t item = 0; item < orderFigures_[position].lineCount; ++item) {
            saleLines_.push_back({position, item});
        }
    }
    sortSaleLines(saleLines_.begin() + freshFrom);
    // One merge of the two sorted runs replaces a sort of everything from saleFrom on.
    std::inplace_merge(saleLines_.begin() + static_cast<std::ptrdiff_t>(saleFrom), saleLines_.begin() + freshFrom,
                       saleLines_.end(), [this](SaleLineRef a, SaleLineRef b) { return saleLineBefore(a, b); });

    // Dead lines of removed orders are reclaimed once they exceed half the line array, or when the
    // text table reports most of its texts released.
    if (deadLines_ > lineFigures_.size() / 2 || texts_.mostlyReleased()) compact();
    return removed;
}

std::size_t OrderList::heapBytes() const {
    // Counts capacities, not sizes, since reserved room is on the heap too. The per-product
    // vectors count as their headers plus their contents.
    std::size_t bytes = ids_.capacity() * sizeof(Id) + orderFigures_.capacity() * sizeof(OrderFigures) +
                        fields_.capacity() * sizeof(Fields) + texts_.heapBytes() +
                        lineFigures_.capacity() * sizeof(LineFigures) + saleLines_.capacity() * sizeof(SaleLineRef) +
                        ordersOfProduct_.capacity() * sizeof(ordersOfProduct_.front());
    for (const auto& orders : ordersOfProduct_) bytes += orders.capacity() * sizeof(std::uint32_t);
    return bytes;
}

// Copies each order's run into a new array in held order, leaving behind the lines no order refers
// to. Sale lines point at (order, index in order), not at line slots, so they need no change.
void OrderList::compact() {
    std::vector<LineFigures> lines;
    lines.reserve(capacityToHold(lineFigures_.size() - deadLines_));
    for (auto& figures : orderFigures_) {
        const auto first = lineFigures_.begin() + figures.firstLine;
        figures.firstLine = static_cast<std::uint32_t>(lines.size());
        lines.insert(lines.end(), first, first + figures.lineCount);
    }
    lineFigures_ = std::move(lines);
    deadLines_ = 0;
    // The text table is given a visitor over every order's handle, so it can rewrite the handles
    // as it moves texts.
    texts_.compact([this](const auto& visit) {
        for (auto& fields : fields_) visit(fields.texts);
    });
}

void OrderList::indexOrder(std::size_t k, std::vector<std::uint32_t>* joined) {
    const auto orderIndex = static_cast<std::uint32_t>(k);
    for (const auto& line : lines(k)) {
        auto& orders = ordersOfProduct_[line.product];
        // An order is listed once per product: back() is k after its first line of that product,
        // whatever lines come between. `joined` receives each product that gained the order.
        if (orders.empty() || orders.back() != orderIndex) {
            orders.push_back(orderIndex);
            if (joined) joined->push_back(line.product);
        }
    }
}

void to_json(nlohmann::json& j, const OrderList& orders) {
    j = nlohmann::json::array();
    // Orders are written in the list's iteration order, each through the Order conversion.
    for (const auto order : orders) j.push_back(order);
}

}  // namespace velmora::data
