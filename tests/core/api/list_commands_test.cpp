/*
 * These tests cover `store.list` and `store.get` on the CommandTest fixture, which supplies the
 * repository, the store, `call` and `failure`. Records are written through the repository, and the
 * store must be refreshed before any list sees them. Each list call answers a window of rows
 * chosen by offset and limit, narrowed by search, filters, from and to, and sort. The answer also
 * carries the total count and the totals over every match, not just the window, with the store's
 * version. Arguments that cannot be answered fail with a message naming the offending key in
 * backticks.
 */
#include <gtest/gtest.h>

#include "core/api/command_fixture.h"

namespace velmora::api {
namespace {

using data::testing::orderInput;
using data::testing::productInput;
using nlohmann::json;

// Every product costs 0, so costing adds nothing to the figures these tests compare.
Yen noCost(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 0; }

class ListCommandsTest : public testing::CommandTest {
protected:
    ListCommandsTest() : CommandTest(noCost) {}

    // The member initialiser runs after the CommandTest base is built, so `repo_` is ready to
    // write the product.
    Id product_ = repo_.createProduct(productInput("Tee"));

    // An order of one line: quantity × price, with a discount and shipping income.
    Id order(const std::string& number, const std::string& date, std::int64_t quantity, Yen price,
             const std::string& status = "paid", const std::string& memo = "") {
        // Every order has one line plus a fixed discount of 100 and shipping income of 500, so its
        // total is quantity × price + 400.
        auto input = orderInput(
            number, date, {{.productId = product_, .variant = "", .quantity = quantity, .unitPrice = price}}, status);
        input.memo = memo;
        input.discount = 100;
        input.shippingIncome = 500;
        return repo_.createOrder(input);
    }

    json list(json args) {
        // Orders is the list unless the case names another.
        if (!args.contains("list")) args["list"] = "orders";
        return call("store.list", args);
    }
    static std::vector<std::string> numbers(const json& reply) {
        std::vector<std::string> out;
        for (const auto& row : reply["rows"]) out.push_back(row["orderNumber"]);
        return out;
    }
};

// 250 orders, order k priced 1000 × k. The dates spread over the year: k = 1 gives 2025-02-02 and
// k = 12 gives 2025-01-13, so the store order differs from creation order.
TEST_F(ListCommandsTest, AWindowHoldsItsRowsInStoreOrderWithTheCountAndTotalsOfAllMatches) {
    for (int k = 1; k <= 250; ++k) {
        char date[11];
        // Eleven chars hold the ten of YYYY-MM-DD plus the terminator.
        std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + k % 12, 1 + k % 28);
        order("#" + std::to_string(k), date, 1, 1000 * k);
    }
    // Without this refresh the lists would not include the 250 orders.
    store_.refresh();

    const json first = list({{"offset", 0}, {"limit", 100}});
    const json last = list({{"offset", 200}, {"limit", 100}});
    EXPECT_EQ(first["rows"].size(), 100u);
    // Offset 200 with limit 100 over 250 matches leaves 50 rows.
    EXPECT_EQ(last["rows"].size(), 50u);
    EXPECT_EQ(last["offset"], 200);
    EXPECT_EQ(last["total"], 250);
    EXPECT_EQ(last["version"], store_.status().version);
    // An offset past the end answers empty rows, not an error.
    EXPECT_EQ(list({{"offset", 300}, {"limit", 10}})["rows"], json::array());

    // The windows together are the store's list, in its order.
    std::vector<std::string> all;
    // Three windows of 100 from offsets 0, 100 and 200 must join into exactly the store's own
    // order list.
    for (int offset = 0; offset < 250; offset += 100) {
        for (const auto& number : numbers(list({{"offset", offset}, {"limit", 100}}))) all.push_back(number);
    }
    std::vector<std::string> stored;
    for (const auto& o : store_.data().orders) stored.push_back(o.orderNumber);
    EXPECT_EQ(all, stored);

    // Goods 1000 × (1 + … + 250), each order less 100 and plus 500.
    const Yen goods = 1000 * 250 * 251 / 2;
    // goods = 1000 × 31375 = 31,375,000; discount 250 × 100 = 25,000; shipping 250 × 500 =
    // 125,000; total = goods − 25,000 + 125,000 = goods + 100,000.
    EXPECT_EQ(last["totals"], (json{{"count", 250},
                                    {"goods", goods},
                                    {"discount", 25000},
                                    {"shippingIncome", 125000},
                                    {"paymentFee", 0},
                                    {"total", goods + 100000}}));
    const json row = first["rows"][0];
    // A row's total is its line amount less 100 and plus 500.
    EXPECT_EQ(row["total"], row["items"][0]["amount"].get<Yen>() - 100 + 500);
}

// The memos hold characters that mean something in pattern or query syntax, plus an emoji and
// full-width letters.
TEST_F(ListCommandsTest, SearchIsPlainTextWhateverItHolds) {
    order("#1", "2025-01-01", 1, 100, "paid", "50%off");
    order("#2", "2025-01-02", 1, 100, "paid", "a_b");
    order("#3", "2025-01-03", 1, 100, "paid", "it's");
    order("#4", "2025-01-04", 1, 100, "paid", "back\\slash");
    order("#5", "2025-01-05", 1, 100, "paid", "😀Gift");
    order("#6", "2025-01-06", 1, 100, "paid", "ＡＢＣ店");
    order("#7", "2025-01-07", 1, 100, "paid", "plain 50 ab");
    store_.refresh();

    const struct {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"%", {"#1"}},
        {"_", {"#2"}},
        {"'", {"#3"}},
        {"\\", {"#4"}},
        {"😀", {"#5"}},
        {"  GIFT\u3000", {"#5"}},  // trimmed, case-insensitive
        {"ａｂｃ", {"#6"}},        // full-width letters fold like ASCII ones
        {"' OR 1=1 --", {}},
        {"", {"#7", "#6", "#5", "#4", "#3", "#2", "#1"}},
        {"#", {"#7", "#6", "#5", "#4", "#3", "#2", "#1"}},  // the order number is searched too
    };
    for (const auto& c : cases) {
        // The numbers come back newest first, and `total` must agree with the rows found.
        const json reply = list({{"search", c.search}});
        EXPECT_EQ(numbers(reply), c.found) << c.search;
        EXPECT_EQ(reply["total"], c.found.size()) << c.search;
    }
}

// Dates are chosen so each filter, range and sort picks a distinct subset.
TEST_F(ListCommandsTest, FiltersDatesAndSortsNarrowAndOrderEveryWindow) {
    order("#1", "2025-01-10", 1, 3000);
    order("#2", "2025-01-20", 1, 1000, "cancelled");
    order("#3", "2025-02-01", 1, 2000);
    order("#4", "2025-02-15", 1, 5000);
    order("#5", "2025-03-01", 1, 4000);
    store_.refresh();

    EXPECT_EQ(numbers(list({{"filters", {{"status", "cancelled"}}}})), std::vector<std::string>{"#2"});
    // The from and to bounds both include their own day, so #2 on 01-20 and #4 on 02-15 are in.
    EXPECT_EQ(numbers(list({{"from", "2025-01-20"}, {"to", "2025-02-15"}})),
              (std::vector<std::string>{"#4", "#3", "#2"}));
    // The paid orders total 3400 (#1), 2400 (#3), 5400 (#4) and 4400 (#5). Descending that is #4,
    // #5, #1, #3, and offset 1 with limit 2 gives #5 and #1.
    const json sorted = list({{"filters", {{"status", "paid"}}},
                              {"sort", {{"key", "total"}, {"descending", true}}},
                              {"offset", 1},
                              {"limit", 2}});
    EXPECT_EQ(numbers(sorted), (std::vector<std::string>{"#5", "#1"}));
    EXPECT_EQ(sorted["total"], 4);
    // Goods over the four paid matches: 3000 + 2000 + 5000 + 4000 = 14000.
    EXPECT_EQ(sorted["totals"]["goods"], 14000);  // over every match, not the window
    // Sorting by date without `descending` is oldest first, and the cancelled #2 is included since
    // no status filter is given.
    EXPECT_EQ(numbers(list({{"sort", {{"key", "orderDate"}}}, {"limit", 2}})), (std::vector<std::string>{"#1", "#2"}));
}

// A write through the repository stays out of the lists until the store refreshes. Refreshing
// sales then raises the version by exactly 1.
TEST_F(ListCommandsTest, AWriteShowsInTheNextWindowOnceTheStoreRefreshed) {
    order("#1", "2025-01-10", 1, 1000);
    store_.refresh();
    const json before = list({{"search", "#"}});
    order("#2", "2025-01-11", 2, 1000);
    EXPECT_EQ(list({{"search", "#"}})["total"], 1);  // the store has not been told yet
    store_.refreshSales();
    const json after = list({{"search", "#"}});
    EXPECT_EQ(numbers(after), (std::vector<std::string>{"#2", "#1"}));
    EXPECT_EQ(after["version"], before["version"].get<int>() + 1);
}

// One record in each of the five lists. Each list's window holds it with that list's own totals,
// `store.get` by id answers the very same row, and an unknown id answers null.
TEST_F(ListCommandsTest, EveryListAnswersWindowsAndRecordsById) {
    const Id o = order("#1", "2025-01-10", 2, 1500);
    velmora::Expense expense;
    expense.expenseDate = "2025-01-05";
    expense.amount = 3000;
    expense.payee = "広告社";
    expense.allocationMethod = "none";
    const Id e = repo_.createExpense(expense);
    const Id i = repo_.createInventoryEntry(data::testing::entry(product_, "2025-01-02", "in", 20, "入荷"));
    const Id d = repo_.createDraw(data::testing::draw("2025-01-25", "draw", 50000, "振込", ""));
    store_.refresh();

    const struct {
        const char* list;
        Id id;
        const char* field;
        json value;
        json totals;
    } cases[] = {
        {"orders",
         o,
         "total",
         3400,
         {{"count", 1},
          {"goods", 3000},
          {"discount", 100},
          {"shippingIncome", 500},
          {"paymentFee", 0},
          {"total", 3400}}},
        {"saleLines",
         store_.data().orders.lines(0)[0].id,
         "lineSubtotal",
         3000,
         {{"count", 1}, {"quantity", 2}, {"lineSubtotal", 3000}}},
        {"expenses", e, "payee", "広告社", {{"count", 1}, {"amount", 3000}, {"fixed", 0}, {"variable", 0}}},
        {"inventoryEntries", i, "note", "入荷", {{"count", 1}, {"quantity", 20}}},
        {"draws", d, "amount", 50000, {{"count", 1}, {"draw", 50000}, {"repay", 0}}},
    };
    for (const auto& c : cases) {
        const json reply = list({{"list", c.list}});
        ASSERT_EQ(reply["rows"].size(), 1u) << c.list;
        EXPECT_EQ(reply["rows"][0][c.field], c.value) << c.list;
        EXPECT_EQ(reply["totals"], c.totals) << c.list;
        const json record = call("store.get", {{"list", c.list}, {"id", c.id}});
        EXPECT_EQ(record, reply["rows"][0]) << c.list;
        EXPECT_TRUE(call("store.get", {{"list", c.list}, {"id", 424242}}).is_null()) << c.list;
    }
    // The record from `store.get` carries its lines with their amounts: 2 × 1500 = 3000.
    EXPECT_EQ(call("store.get", {{"list", "orders"}, {"id", o}})["items"][0]["amount"], 3000);
}

// Three expenses: 1000 under a variable category, 300 under a fixed one, and 50 with no category.
TEST_F(ListCommandsTest, ExpensesFilterByCategoryKindAndSumEachKind) {
    // Category 8 "広告" is variable, 10 "Shopify" fixed; the third expense has none.
    const auto expense = [this](std::optional<Id> category, Yen amount, const std::string& memo) {
        velmora::Expense input;
        input.expenseDate = "2025-01-05";
        input.amount = amount;
        input.categoryId = category;
        input.memo = memo;
        input.allocationMethod = "none";
        return repo_.createExpense(input);
    };
    expense(8, 1000, "");
    expense(10, 300, "月額");
    expense(std::nullopt, 50, "");
    // The category-kind filters and the null category filter split the three amounts apart, and
    // `fixed` and `variable` sum only categorised amounts.
    store_.refresh();

    const struct {
        json args;
        json totals;
    } cases[] = {
        {json::object(), {{"count", 3}, {"amount", 1350}, {"fixed", 300}, {"variable", 1000}}},
        {{{"filters", {{"categoryKind", "fixed"}}}}, {{"count", 1}, {"amount", 300}, {"fixed", 300}, {"variable", 0}}},
        {{{"filters", {{"categoryKind", "variable"}}}},
         {{"count", 1}, {"amount", 1000}, {"fixed", 0}, {"variable", 1000}}},
        {{{"filters", {{"categoryId", nullptr}}}}, {{"count", 1}, {"amount", 50}, {"fixed", 0}, {"variable", 0}}},
        // The category's name is searched, though the memo does not hold it.
        {{{"search", "shopIFY"}}, {{"count", 1}, {"amount", 300}, {"fixed", 300}, {"variable", 0}}},
    };
    for (const auto& c : cases) {
        json args = c.args;
        args["list"] = "expenses";
        EXPECT_EQ(list(args)["totals"], c.totals) << c.args.dump();
    }
}

// Each refusal must name its key in backticks. The limit must lie in 1 to 500, the offset must not
// be negative, and the search must be text. The stock list takes no search, no date bounds (a `to`
// alone is reported as `from`), no filters and no sort by `stockValue`.
TEST_F(ListCommandsTest, RefusesWhatItCannotAnswer) {
    const struct {
        json args;
        const char* key;
    } cases[] = {
        {{{"list", "secrets"}}, "`list`"},
        {{{"list", "orders"}, {"filters", {{"payee", "x"}}}}, "`filters`"},
        {{{"list", "orders"}, {"filters", "paid"}}, "`filters`"},
        {{{"list", "orders"}, {"sort", {{"key", "memo; DROP TABLE orders"}}}}, "`sort`"},
        {{{"list", "orders"}, {"limit", 0}}, "`limit`"},
        {{{"list", "orders"}, {"limit", 501}}, "`limit`"},
        {{{"list", "orders"}, {"offset", -1}}, "`offset`"},
        {{{"list", "orders"}, {"search", 5}}, "`search`"},
        {{{"list", "stock"}, {"search", "Tee"}}, "`search`"},
        {{{"list", "stock"}, {"to", "2025-01-31"}}, "`from`"},
        {{{"list", "stock"}, {"filters", {{"productId", 1}}}}, "`filters`"},
        {{{"list", "stock"}, {"sort", {{"key", "stockValue"}}}}, "`sort`"},
    };
    for (const auto& c : cases) {
        const std::string text = failure("store.list", c.args);
        EXPECT_NE(text.find(c.key), std::string::npos) << c.args.dump() << ": " << text;
    }
    // `store.get` needs an id, and its message names `id`.
    EXPECT_NE(failure("store.get", {{"list", "orders"}}).find("`id`"), std::string::npos);
}

}  // namespace
}  // namespace velmora::api
