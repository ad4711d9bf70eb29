#include "core/data/order_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/primitives/amount_split.h"
#include "order_figures_checks.h"

namespace velmora::data {
namespace {

OrderItem line(Id productId, std::int64_t quantity, Yen unitPrice) {
    OrderItem item;
    item.productId = productId;
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    return item;
}

Order order(Id id, std::string date, std::string status, std::vector<OrderItem> items, Yen discount = 0,
            Yen paymentFee = 0, Yen shippingIncome = 0) {
    Order o;
    o.id = id;
    o.orderNumber = "#" + std::to_string(id);
    o.orderDate = std::move(date);
    o.status = std::move(status);
    o.items = std::move(items);
    for (auto& item : o.items) item.orderId = id;  // a line names its order, as a stored one does
    o.discount = discount;
    o.paymentFee = paymentFee;
    o.shippingIncome = shippingIncome;
    return o;
}

// Checks every figure against the records, worked out here independently of the list: each
// order's figures, its lines where its figures point (no two orders sharing one), and the
// orders of each product.
void expectFiguresOfRecords(const OrderList& list) {
    std::vector<Order> held;
    for (std::size_t k = 0; k < list.size(); ++k) held.push_back(list.order(k));
    const auto& orders = list.orderFigures();
    const auto& lines = list.lineFigures();
    ASSERT_EQ(orders.size(), list.size());
    std::vector<bool> lineTaken(lines.size());
    for (std::size_t k = 0; k < held.size(); ++k) {
        const Order& record = held[k];
        SCOPED_TRACE("order " + std::to_string(record.id));
        EXPECT_EQ(orders[k].date, plainDateNumber(record.orderDate));
        EXPECT_EQ(orders[k].counted, record.status == "paid" || record.status == "pending");
        EXPECT_EQ(orders[k].discount, record.discount);
        EXPECT_EQ(orders[k].shippingIncome, record.shippingIncome);
        ASSERT_EQ(orders[k].lineCount, record.items.size());
        ASSERT_LE(orders[k].firstLine + record.items.size(), lines.size());
        OrderAmountSplitter splitter;
        const auto shares = splitter.split(record.discount, record.shippingIncome, record.paymentFee, record.items);
        for (std::size_t i = 0; i < record.items.size(); ++i) {
            const std::size_t at = orders[k].firstLine + i;
            EXPECT_FALSE(lineTaken[at]) << "line figures " << at << " shared";
            lineTaken[at] = true;
            const LineFigures& figures = lines[at];
            EXPECT_EQ(list.productIds().at(figures.product), record.items[i].productId);
            EXPECT_EQ(figures.quantity, record.items[i].quantity);
            EXPECT_EQ(figures.unitPrice, record.items[i].unitPrice);
            EXPECT_EQ(figures.discountShare, shares[i].discount);
            EXPECT_EQ(figures.feeShare, shares[i].paymentFee);
            EXPECT_EQ(figures.shippingShare, shares[i].shippingIncome);
        }
    }
    // Every line once among the sale lines, by date and then line id (lines of equal ids, as
    // here, by order id and line order).
    std::vector<std::tuple<std::string, Id, Id, std::uint32_t, std::uint32_t>> byDateAndId;
    for (std::uint32_t k = 0; k < held.size(); ++k) {
        for (std::uint32_t i = 0; i < held[k].items.size(); ++i) {
            byDateAndId.emplace_back(held[k].orderDate, held[k].items[i].id, held[k].id, i, k);
        }
    }
    std::sort(byDateAndId.begin(), byDateAndId.end());
    std::vector<SaleLineRef> expectedSaleLines;
    for (const auto& [date, lineId, orderId, i, k] : byDateAndId) expectedSaleLines.push_back({k, i});
    EXPECT_EQ(list.saleLines(), expectedSaleLines);
    for (std::uint32_t product = 0; product < list.productIds().size(); ++product) {
        std::vector<std::uint32_t> withProduct;
        for (std::uint32_t k = 0; k < held.size(); ++k) {
            const auto& items = held[k].items;
            if (std::any_of(items.begin(), items.end(),
                            [&](const OrderItem& item) { return item.productId == list.productIds()[product]; })) {
                withProduct.push_back(k);
            }
        }
        EXPECT_EQ(list.ordersWithProduct(product), withProduct) << "product " << product;
    }
}

// The product ids numbered, in id order.
std::vector<Id> numbered(const OrderList& list) {
    std::vector<Id> ids = list.productIds();
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<Order> sampleOrders() {
    return {order(1, "2025-03-02", "paid", {line(7, 2, 1000), line(8, 1, 333), line(7, 1, 1)}, 100, 37, 500),
            order(2, "2025-03-01", "pending", {line(8, 3, 250)}, 50, 9),
            order(3, "2025-02-28T10:00", "refunded", {line(9, 1, 800), line(7, 1, 800)}, 0, 29),
            order(4, "2025/02/27", "cancelled", {}, 300, 0),
            order(5, "2025-02-27", "paid", {line(9, 1, 0), line(8, 2, 0)}, 99, 5)};
}

TEST(OrderList, FiguresDescribeTheRecordsHoweverTheListIsFilled) {
    const auto records = sampleOrders();
    const OrderList fromVector(records);
    expectFiguresOfRecords(fromVector);
    EXPECT_EQ(nlohmann::json(fromVector), nlohmann::json(records)) << "list order as given";
    EXPECT_EQ((std::vector<Id>{7, 8, 9}), numbered(fromVector));

    const OrderList fromBraces{records[0], records[1], records[2], records[3], records[4]};
    expectFiguresOfRecords(fromBraces);
    EXPECT_EQ(fromBraces.lineFigures(), fromVector.lineFigures());

    OrderList pushed;
    for (const auto& record : records) {
        pushed.push_back(record);
        expectFiguresOfRecords(pushed);
    }
    EXPECT_EQ(pushed.orderFigures(), fromVector.orderFigures());
    EXPECT_EQ(pushed.lineFigures(), fromVector.lineFigures());

    OrderList replaced = pushed;
    replaced = std::vector<Order>{records[4], records[1]};
    expectFiguresOfRecords(replaced);
    EXPECT_EQ((std::vector<Id>{8, 9}), numbered(replaced)) << "no product of the replaced orders stays";
    replaced = OrderList{};
    EXPECT_TRUE(replaced.orderFigures().empty());
    EXPECT_TRUE(replaced.lineFigures().empty());
}

// Replacing orders in place gives the list, figures and product numbering that a list built
// afresh from the resulting records gives.
// Whether the records are held in date order, which lets the analytics find a range's orders
// by binary search: dates compare as texts, equal dates in any order of ids.
TEST(OrderList, KnowsWhetherItIsHeldInDateOrder) {
    auto sorted = sampleOrders();
    std::sort(sorted.begin(), sorted.end(), OrderList::newestFirst);
    std::vector<Order> sameDateIdsSwapped = {order(1, "2025-03-01", "paid", {}), order(2, "2025-03-01", "paid", {}),
                                             order(3, "2025-02-01", "paid", {})};
    const struct {
        const char* what;
        std::vector<Order> orders;
        bool inDateOrder;
    } cases[] = {
        {"none", {}, true},
        {"newest first", sorted, true},
        {"equal dates with ids ascending", sameDateIdsSwapped, true},
        {"a text date between plain ones out of order", sampleOrders(), false},
        {"oldest first", {sorted.rbegin(), sorted.rend()}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(OrderList(c.orders).heldInDateOrder(), c.inDateOrder) << c.what;

    OrderList pushed(sorted);
    pushed.push_back(order(9, "2099-01-01", "paid", {}));  // as the oldest, but dated last
    EXPECT_FALSE(pushed.heldInDateOrder());
}

TEST(OrderList, ReplacingOrdersGivesWhatAFreshListGives) {
    auto sorted = sampleOrders();
    std::sort(sorted.begin(), sorted.end(), OrderList::newestFirst);
    const struct {
        const char* what;
        std::unordered_set<Id> ids;
        std::vector<Order> fresh;
    } cases[] = {
        {"a new order before all", {6}, {order(6, "2025-04-01", "paid", {line(10, 1, 900), line(7, 2, 5)}, 30, 7)}},
        {"a new order after all", {6}, {order(6, "2024-01-01", "paid", {line(11, 1, 900)}, 1, 1)}},
        {"a new order between two of one date", {6}, {order(6, "2025-02-27", "pending", {line(8, 1, 10)})}},
        {"the first order deleted, its product left without orders", {1}, {}},
        {"an order moved to the end, cancelled", {1}, {order(1, "2020-01-01", "cancelled", {line(7, 5, 100)}, 10, 0)}},
        {"an order losing a line", {3}, {order(3, "2025-02-28T10:00", "refunded", {line(9, 1, 800)}, 0, 29)}},
        {"several at once: one deleted, one changed, one new",
         {2, 5, 6},
         {order(5, "2025-03-05", "paid", {line(9, 2, 300)}, 12, 3), order(6, "2025-03-03", "paid", {line(12, 1, 1)})}},
        {"ids without a record and none fresh", {42}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Order> expected;
        for (const auto& record : sorted) {
            if (!c.ids.contains(record.id)) expected.push_back(record);
        }
        expected.insert(expected.end(), c.fresh.begin(), c.fresh.end());
        std::sort(expected.begin(), expected.end(), OrderList::newestFirst);
        const OrderList fresh(expected);

        OrderList list(sorted);
        list.replace(c.ids, c.fresh);
        EXPECT_EQ(nlohmann::json(list), nlohmann::json(expected));
        expectFiguresOfRecords(list);
        testing::expectSameFigures(list, fresh, c.what);
    }
}

// Many replaces on one list, each a new, changed or deleted order somewhere in it: the line
// figures of replaced orders pile up until they are laid out again, and the product lists are
// renumbered each time; after every replace the list says what one built afresh says.
TEST(OrderList, ASeriesOfReplacesKeepsTheFiguresOfAFreshList) {
    auto sorted = sampleOrders();
    std::sort(sorted.begin(), sorted.end(), OrderList::newestFirst);
    OrderList list(sorted);
    std::vector<Order> expected = sorted;
    std::uint32_t seed = 7;
    const auto pick = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 120; ++step) {
        const Id id = 1 + static_cast<Id>(pick(12));
        const std::string date = "2025-0" + std::to_string(1 + pick(4)) + "-1" + std::to_string(pick(3));
        std::vector<Order> fresh;
        if (pick(4) != 0) {
            std::vector<OrderItem> items;
            for (std::uint32_t n = pick(4); n > 0; --n)
                items.push_back(line(7 + static_cast<Id>(pick(6)), 1 + pick(3), 100 * pick(9)));
            fresh.push_back(order(id, date, pick(5) == 0 ? "cancelled" : "paid", items, pick(50), pick(20), pick(300)));
        }
        std::erase_if(expected, [id](const Order& o) { return o.id == id; });
        expected.insert(expected.end(), fresh.begin(), fresh.end());
        std::sort(expected.begin(), expected.end(), OrderList::newestFirst);
        list.replace({id}, fresh);

        const std::string what = "step " + std::to_string(step);
        SCOPED_TRACE(what);
        ASSERT_EQ(nlohmann::json(list), nlohmann::json(expected));
        expectFiguresOfRecords(list);
        testing::expectSameFigures(list, OrderList(expected), what);
    }
}

// A fresh order whose figures cannot be worked out leaves the list as it was.
TEST(OrderList, AFailedReplaceLeavesTheList) {
    auto sorted = sampleOrders();
    std::sort(sorted.begin(), sorted.end(), OrderList::newestFirst);
    OrderList list(sorted);
    const Yen huge = std::numeric_limits<Yen>::max() / 2;
    EXPECT_ANY_THROW(list.replace({1, 6}, {order(6, "2025-04-01", "paid", {line(7, huge, 4)}, 1, 0)}));
    EXPECT_EQ(nlohmann::json(list), nlohmann::json(sorted));
    expectFiguresOfRecords(list);
}

TEST(OrderList, SharesOfDiscountShippingAndFeeAddUpPerOrder) {
    const OrderList list(sampleOrders());
    const auto& lines = list.lineFigures();
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Order record = list.order(k);
        const auto& figures = list.orderFigures()[k];
        Yen discount = 0;
        Yen fee = 0;
        Yen shipping = 0;
        for (std::uint32_t i = figures.firstLine; i < figures.firstLine + figures.lineCount; ++i) {
            discount += lines[i].discountShare;
            fee += lines[i].feeShare;
            shipping += lines[i].shippingShare;
        }
        // Order 4 has no line to carry its amounts; order 5's lines of 0 yen share them equally.
        const bool hasLines = record.id != 4;
        EXPECT_EQ(discount, hasLines ? record.discount : 0) << record.id;
        EXPECT_EQ(fee, hasLines ? record.paymentFee : 0) << record.id;
        EXPECT_EQ(shipping, hasLines ? record.shippingIncome : 0) << record.id;
    }
}

TEST(OrderList, ASaleLineCarriesItsOrdersFieldsAndItsShares) {
    const OrderList list(sampleOrders());
    const auto& refs = list.saleLines();
    const auto found = std::find_if(refs.begin(), refs.end(),
                                    [&](SaleLineRef ref) { return list.id(ref.order) == 1 && ref.item == 0; });
    ASSERT_NE(found, refs.end());
    const SaleLine line = list.saleLine(*found);
    // Order 1: lines of 2,000, 333 and 1 yen; discount 100, fee 37, shipping 500.
    EXPECT_EQ(line.orderId, 1);
    EXPECT_EQ(line.orderNumber, "#1");
    EXPECT_EQ(line.date, "2025-03-02");
    EXPECT_EQ(line.status, "paid");
    EXPECT_EQ(line.productId, 7);
    EXPECT_EQ(line.quantity, 2);
    EXPECT_EQ(line.unitPrice, 1000);
    EXPECT_EQ(line.lineSubtotal, 2000);
    EXPECT_EQ(line.orderDiscount, 86);    // 85.69, and the odd yen
    EXPECT_EQ(line.paymentFee, 32);       // 31.71, and the odd yen
    EXPECT_EQ(line.shippingIncome, 429);  // 428.45, and the odd yen
}

TEST(OrderList, PlainDateNumbersOnlyForDigitDates) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"2025-03-02", 20250302}, {"0000-01-01", 101}, {"9999-12-31", 99991231}, {"2025-13-45", 20251345},
        {"2025-3-02", -1},        {"2025/03/02", -1},  {"2025-03-02T10", -1},    {"", -1},
        {"2025-03-0x", -1},       {"20250-3-02", -1},  {"+025-03-02", -1}};
    for (const auto& [text, number] : cases) EXPECT_EQ(plainDateNumber(text), number) << text;
}

// Every order built from the list is the record it was made from, field by field, whatever its
// texts: the list keeps dates, timestamps and names in forms of its own.
TEST(OrderList, EveryOrderComesBackAsItWasGiven) {
    const auto withTexts = [](Id id, std::string createdAt, std::string updatedAt) {
        Order o = order(id, "2025-03-02", "paid", {line(7, 1, 100)});
        o.createdAt = std::move(createdAt);
        o.updatedAt = std::move(updatedAt);
        return o;
    };
    std::vector<OrderItem> many;
    for (int i = 0; i < 300; ++i) many.push_back(line(100 + i % 7, 1 + i % 3, 10 * i));
    for (std::size_t i = 0; i < many.size(); ++i) many[i].id = 9000 + static_cast<Id>(i);
    Order odd = order(20, "2025-03-03", "on-hold", {line(8, 2, 500)});
    odd.channel = "市場";
    odd.paymentMethod = "振込";
    odd.customerName = "山田 花子";
    using namespace std::string_literals;
    odd.memo = "改行\nと\0ゼロ"s;  // a line break and a zero byte within
    odd.items[0].variant = "赤 / L";
    Order longTexts = order(21, "2025-03-04", "paid", {line(9, 1, 1)});
    longTexts.memo = std::string(200, 'm');            // a length of two bytes
    longTexts.customerName = std::string(20000, 'n');  // of three
    Order empty;
    empty.id = 22;

    const struct {
        const char* what;
        Order record;
    } cases[] = {
        {"timestamps in the program's own form", withTexts(1, "2025-03-01T09:30:00.000Z", "2026-12-31T23:59:59.999Z")},
        {"blank-separated, as old rows have them", withTexts(2, "2024-05-01 10:00:00", "2024-05-01 10:00:00")},
        {"other fractional digits", withTexts(3, "2025-03-01T09:30:00.5Z", "2025-03-01T09:30:00.123456Z")},
        {"an offset", withTexts(4, "2025-03-01T09:30:00.000+09:00", "2025-03-01T09:30:00.000-00:00")},
        {"one canonical, one not", withTexts(5, "2025-03-01T09:30:00.000Z", "yesterday")},
        {"one not, one canonical", withTexts(6, "", "2025-03-01T09:30:00.000Z")},
        {"a canonical shape that is no time", withTexts(7, "2025-02-30T09:30:00.000Z", "2025-03-01T25:30:00.000Z")},
        {"the epoch and before it", withTexts(8, "1970-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z")},
        {"a leap day, the last day of April", withTexts(11, "2024-02-29T12:34:56.789Z", "2025-04-30T00:00:00.001Z")},
        {"the first and last times the form holds",
         withTexts(12, "0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z")},
        {"a leap day of a common year, a 31st of April",
         withTexts(13, "2025-02-29T10:00:00.000Z", "2025-04-31T10:00:00.000Z")},
        {"no month, no day", withTexts(14, "2025-00-10T10:00:00.000Z", "2025-01-00T10:00:00.000Z")},
        {"hour 24, minute 60", withTexts(15, "2025-03-01T24:00:00.000Z", "2025-03-01T10:60:00.000Z")},
        {"a leap second, month 13", withTexts(16, "2016-12-31T23:59:60.000Z", "2025-13-01T10:00:00.000Z")},
        {"a date that is not plain", order(9, "2025/02/27", "paid", {line(7, 1, 1)})},
        {"a date with a time", order(10, "2025-02-28T10:00", "refunded", {line(7, 1, 1)})},
        {"unknown status, other channels, non-ASCII, a variant", odd},
        {"long texts", longTexts},
        {"every field empty, no lines", empty},
        {"many lines", order(23, "2025-03-05", "pending", many, 1001, 77, 999)},
    };
    std::vector<Order> all;
    for (const auto& c : cases) {
        all.push_back(c.record);
        const OrderList one({c.record});
        ASSERT_EQ(one.size(), 1u) << c.what;
        EXPECT_EQ(nlohmann::json(one.order(0)), nlohmann::json(c.record)) << c.what;
    }
    // All in one list: each order's texts lie where its own say, among the others'.
    const OrderList list(all);
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(nlohmann::json(list.order(all.size() - 1 - k)), nlohmann::json(all[k])) << cases[k].what;
    }
    expectFiguresOfRecords(list);
}

// Orders written after a load, more than the room the list keeps, and orders written again and
// again until the arena and the line pool are laid out anew: the list still gives back every
// record and the figures of a list built afresh.
TEST(OrderList, WritesPastTheRoomAndRewritesKeepEveryRecord) {
    auto sorted = sampleOrders();
    std::sort(sorted.begin(), sorted.end(), OrderList::newestFirst);
    OrderList list(sorted);
    std::vector<Order> expected = sorted;
    const auto write = [&](Order fresh) {
        std::erase_if(expected, [&](const Order& o) { return o.id == fresh.id; });
        expected.push_back(fresh);
        std::sort(expected.begin(), expected.end(), OrderList::newestFirst);
        list.replace({fresh.id}, {fresh});
    };
    for (Id id = 100; id < 100 + 2 * static_cast<Id>(capacityToHold(sorted.size())); ++id) {
        write(order(id, "2025-04-" + std::to_string(10 + id % 20), "paid", {line(7 + id % 4, 1, id)}, id % 9));
    }
    for (int round = 0; round < 40; ++round) {
        Order again = order(100 + round % 3, "2025-05-01", "pending", {line(8, round, 10), line(9, 1, 1)}, 5, 3, 2);
        again.memo = std::string(300 + static_cast<std::size_t>(round), 'x');
        again.createdAt = round % 2 ? "2025-05-01T00:00:00.000Z" : "2025-05-01";
        write(again);
    }
    ASSERT_EQ(nlohmann::json(list), nlohmann::json(expected));
    expectFiguresOfRecords(list);
    testing::expectSameFigures(list, OrderList(expected), "after the writes");
}

// The loader as a full read fills it: the orders in the table's order (by id), then the lines read
// apart from them in theirs, each line joined to its order by id. It gives the list built from the
// records; a line whose order was not read (written between the two reads) is left out, and the
// variants read apart get the list's own codes, which it shares with its statuses and channels.
TEST(OrderList, ALoaderJoinsLinesReadApartToTheirOrders) {
    auto records = sampleOrders();
    records[0].items[1].variant = "paid";  // a text the list already holds as a status
    records[0].items[2].variant = "赤 / L";
    records[4].items[0].variant = "赤 / L";
    records[2].channel = "赤 / L";
    // Line ids rise within an order; the later orders' lines come first, as ids need not follow
    // the orders'.
    std::vector<OrderItem> lines;
    for (std::size_t k = 0; k < records.size(); ++k) {
        for (std::size_t i = 0; i < records[k].items.size(); ++i) {
            records[k].items[i].id = 500 - 10 * static_cast<Id>(k) + static_cast<Id>(i);
            lines.push_back(records[k].items[i]);
        }
    }
    OrderItem orphan = line(9, 1, 100);
    orphan.id = 485;
    orphan.orderId = 99;
    orphan.variant = "孤立";
    lines.push_back(orphan);
    std::sort(lines.begin(), lines.end(), [](const OrderItem& a, const OrderItem& b) { return a.id < b.id; });

    std::vector<Order> byId = records;
    std::sort(byId.begin(), byId.end(), [](const Order& a, const Order& b) { return a.id < b.id; });
    OrderListLoader loader;
    loader.reserveOrders(byId.size());
    for (const auto& record : byId) loader.addOrder(record);
    loader.sortOrders();
    OrderLinesRead read;
    read.reserve(lines.size());
    for (const auto& item : lines) read.add(item);
    loader.addLines(std::move(read));
    const OrderList loaded = loader.finish();

    std::vector<Order> expected = records;
    std::sort(expected.begin(), expected.end(), OrderList::newestFirst);
    EXPECT_EQ(nlohmann::json(loaded), nlohmann::json(expected));
    expectFiguresOfRecords(loaded);
    testing::expectSameFigures(loaded, OrderList(expected), "loaded");
}

TEST(OrderList, WireFormIsThatOfTheRecords) {
    const auto records = sampleOrders();
    EXPECT_EQ(nlohmann::json(OrderList(records)), nlohmann::json(records));
}

}  // namespace
}  // namespace velmora::data
