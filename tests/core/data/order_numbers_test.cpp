// The next order number as the data store keeps it: after every kind of write it gives what a scan
// of the orders table gives, and while the store is current it reads only whether the number is free.

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "core/data/data_store.h"
#include "core/data/order_numbers.h"
#include "repository_fixture.h"

namespace velmora::data {
namespace {

using testing::orderInput;
using testing::productInput;

// The largest first number of the orders held, by the plain definition.
std::string scanOf(const std::multiset<std::string>& numbers) {
    std::string largest;
    for (const auto& number : numbers) {
        const std::string digits = firstNumber(number);
        if (!digits.empty() && numberLess(largest, digits)) largest = digits;
    }
    return numberAfter(largest);
}

TEST(OrderNumbers, NextAfterEachChangeIsThatOfTheNumbersHeld) {
    // Each step adds (+) or removes (-) one order number; the next number after it.
    const struct {
        char change;
        const char* number;
        const char* next;
    } steps[] = {
        {'+', "手入力", "#1"},
        {'+', "#0007", "#8"},
        {'+', "#12", "#13"},
        {'+', "#12", "#13"},
        {'-', "#12", "#13"},  // another order still holds 12
        {'-', "#12", "#8"},
        {'+', "#IMPORT-2025-01-10-A1", "#2026"},
        {'+', "SH-99999999999999999999", "#100000000000000000000"},  // beyond 64 bits
        {'+', "9999999999999999999", "#100000000000000000000"},      // the largest that fits
        {'-', "SH-99999999999999999999", "#10000000000000000000"},
        {'-', "9999999999999999999", "#2026"},
        {'-', "#0007", "#2026"},  // a value below the top leaves
        {'-', "#IMPORT-2025-01-10-A1", "#1"},
        {'+', "#0", "#1"},
        {'+', "#7", "#8"},
        {'-', "手入力", "#8"},
    };
    OrderNumbers numbers;
    for (const auto& step : steps) {
        if (step.change == '+')
            numbers.add(step.number);
        else
            numbers.remove(step.number);
        EXPECT_EQ(numbers.next(), step.next) << step.change << step.number;
    }
}

TEST(OrderNumbers, ALongSeriesOfChangesAgreesWithTheScan) {
    // Few distinct values, so that equal values, removals of the top and of values below it all
    // come often; some numbers hold no digit, some more than 64 bits take.
    const std::vector<std::string> pool{"#1",
                                        "#2",
                                        "#0002",
                                        "A-3",
                                        "#10",
                                        "なし",
                                        "INV-2024-7",
                                        "#99",
                                        "#100",
                                        "X",
                                        "#18446744073709551616",
                                        "#18446744073709551615"};
    std::mt19937 random(7);
    std::multiset<std::string> held;
    OrderList orders;
    OrderNumbers numbers(orders);
    for (int step = 0; step < 4000; ++step) {
        const bool add = held.empty() || random() % 5 < 3;
        if (add) {
            const std::string& number = pool[random() % pool.size()];
            held.insert(number);
            numbers.add(number);
        } else {
            auto it = held.begin();
            std::advance(it, static_cast<long>(random() % held.size()));
            numbers.remove(*it);
            held.erase(it);
        }
        ASSERT_EQ(numbers.next(), scanOf(held)) << "step " << step;
    }
}

TEST(OrderNumbers, BuiltFromAListAsTheScanOfItsOrders) {
    std::vector<Order> records;
    Id id = 1;
    for (const char* number : {"#9", "#10", "A-2", "手入力", "#0099"}) {
        Order order;
        order.id = id++;
        order.orderNumber = number;
        order.orderDate = "2025-01-01";
        records.push_back(order);
    }
    OrderNumbers numbers{OrderList(records)};
    EXPECT_EQ(numbers.next(), "#100");
    numbers.remove("#0099");
    EXPECT_EQ(numbers.next(), "#11");
}

Yen noCost(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 0; }

class StoreOrderNumberTest : public testing::RepositoryTest {
protected:
    StoreOrderNumberTest() {
        product_ = repo_.createProduct(productInput("A"));
        store_.refresh();
    }

    Id order(const std::string& number) {
        return repo_.createOrder(orderInput(
            number, "2025-02-03", {{.productId = product_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    }

    // The plain definition over the orders table.
    std::string scan() {
        std::multiset<std::string> numbers;
        for (const auto& row : rows("SELECT order_number FROM orders"))
            numbers.insert(row["order_number"].get<std::string>());
        return scanOf(numbers);
    }

    // The store's answer, which must be the scan's, with one read: whether an order has it already.
    void expectScan(const std::string& label) {
        const int before = connection_->selects;
        const std::string kept = store_.nextOrderNumber();
        EXPECT_EQ(connection_->selects, before + 1) << label << ": read the orders";
        EXPECT_EQ(kept, scan()) << label;
    }

    Id product_ = 0;
    DataStore store_{repo_, noCost};
};

TEST_F(StoreOrderNumberTest, EveryKindOfOrderWriteKeepsTheNumberOfTheScan) {
    expectScan("no orders");
    const Id first = order("#1001");
    store_.refreshSales();
    expectScan("created");
    const Id highest = order("SH-1005");
    order("手入力");
    store_.refreshSales();
    expectScan("created two, one without digits");

    repo_.deleteOrder(highest);
    store_.refreshSales();
    expectScan("deleted the highest");

    repo_.updateOrder(first, orderInput("#0000042", "2025-02-04",
                                        {{.productId = product_, .variant = "", .quantity = 2, .unitPrice = 900}}));
    store_.refreshSales();
    expectScan("renumbered with leading zeros");

    const Id again = order("No.42");
    store_.refreshSales();
    expectScan("a second number of the same value");
    repo_.deleteOrder(again);
    store_.refreshSales();
    expectScan("deleted one of two equal values");

    std::vector<velmora::Order> imported{
        orderInput("#IMPORT-2025-03-01-SKU9", "2025-03-01",
                   {{.productId = product_, .variant = "", .quantity = 1, .unitPrice = 800}}),
        orderInput("#77", "2025-03-01", {{.productId = product_, .variant = "", .quantity = 1, .unitPrice = 800}})};
    std::size_t next = 0;
    repo_.createProductsAndOrders({}, [&](velmora::Order& input) {
        if (next == imported.size()) return false;
        input = imported[next++];
        return true;
    });
    store_.refresh();  // as the import does
    expectScan("imported");

    // A restore or a sync apply writes the tables by other ways and then has the store read all.
    run("DELETE FROM orders WHERE order_number LIKE '#IMPORT-%'");
    run("INSERT INTO orders (id, order_number, order_date) VALUES (900, '#99999999999999999999', '2025-04-01')");
    store_.refresh();
    expectScan("written by other ways");
    run("DELETE FROM orders");
    store_.refresh();
    expectScan("all gone");
}

TEST_F(StoreOrderNumberTest, TakesTheLargestFirstRunOfDigits) {
    const struct {
        std::vector<const char*> existing;
        const char* expected;
    } cases[] = {
        {{}, "#1"},
        {{"#9", "#10", "A-2"}, "#11"},
        {{"手入力"}, "#1"},
        {{"#1001", "SH-1005"}, "#1006"},
        {{"#7", "SHOP-0012", "A5"}, "#13"},
        {{"#0099"}, "#100"},
        {{"INV-2024-0003"}, "#2025"},
        {{"#99999999999999999999"}, "#100000000000000000000"},
    };
    for (const auto& c : cases) {
        run("DELETE FROM orders");
        Id id = 1;
        for (const char* number : c.existing) {
            run("INSERT INTO orders (id, order_number, order_date) VALUES (?, ?, '2025-01-01')",
                {id++, std::string(number)});
        }
        DataStore fresh(repo_, noCost);  // loads on the first draw
        EXPECT_EQ(fresh.nextOrderNumber(), c.expected) << ::testing::PrintToString(c.existing);
    }
}

TEST_F(StoreOrderNumberTest, AStoreNotCurrentIsBroughtUpToDateFirst) {
    DataStore unloaded(repo_, noCost);
    order("#5");
    EXPECT_EQ(unloaded.nextOrderNumber(), "#6") << "before the first load";
    EXPECT_TRUE(unloaded.status().loaded);

    // Written through the repository, but not yet brought into the store.
    order("#8");
    EXPECT_EQ(store_.nextOrderNumber(), "#9");
    expectScan("brought in");

    // A refresh of the orders that failed leaves them waiting; the draw brings them in.
    const Id highest = order("#30");
    connection_->failOn = "FROM orders";
    store_.refreshSales();
    ASSERT_TRUE(store_.status().error);
    connection_->failOn.clear();
    EXPECT_EQ(store_.nextOrderNumber(), "#31");
    repo_.deleteOrder(highest);
    EXPECT_EQ(store_.nextOrderNumber(), "#9");
}

// A sync apply writes the orders table beside the repository and has the store read everything
// afterwards; a draw in between must not hand out the number the applied order took.
TEST_F(StoreOrderNumberTest, ANumberAnOrderWrittenByOtherWaysTookIsNotDrawn) {
    order("#8");
    store_.refreshSales();
    run("INSERT INTO orders (id, order_number, order_date) VALUES (900, '#9', '2025-04-01')");
    EXPECT_EQ(store_.nextOrderNumber(), "#10");
    expectScan("read again");
}

}  // namespace
}  // namespace velmora::data
