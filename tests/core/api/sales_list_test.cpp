/*
 * Checks the "store.list" command's "salesShown" list, which shows one row per order line with
 * that line's share of its order's discount, shipping income and payment fee, plus totals of
 * count, revenue, cost, fee and profit. Each test writes products and orders through the
 * repository and then must refresh the store before listing, because the list reads the store, not
 * the database. Every product costs 300 yen a piece, so the cost and profit figures can be worked
 * out by hand. The cases cover the share arithmetic, agreement with the dashboard's period
 * figures, statuses left out of the totals, the cap of 500 newest matches, plain-text search,
 * archived and renamed products, and narrowing by period, channel and product.
 */
#include <gtest/gtest.h>

#include "core/api/command_fixture.h"
#include "core/calc/analytics.h"
#include "core/calc/date_range.h"

namespace velmora::api {
namespace {

using data::testing::orderInput;
using data::testing::productInput;
using nlohmann::json;

// Every listed product costs 300 yen a piece.
Yen threeHundred(std::string_view, std::span<const CostItem>, std::span<const ProductionBatch>) { return 300; }

// The sales screen's list: lines shown with their figures, the four totals and the cap.
class SalesListTest : public testing::CommandTest {
protected:
    // Every product costs 300 yen a piece, whatever its name or batches.
    SalesListTest() : CommandTest(threeHundred) {}

    // Writes a product with the given name and SKU and returns its id; no store refresh.
    Id product(const std::string& name, const std::string& sku) {
        auto input = productInput(name);
        input.sku = sku;
        return repo_.createProduct(input);
    }

    // Members are set up in declaration order once the base fixture exists, so the three products
    // are written before each test body runs.
    Id tee_ = product("Cotton TEE", "CT-01");
    Id mug_ = product("Mug", "tee-mug");  // "tee" only in its SKU
    Id cap_ = product("Cap", "CP-01");

    // Defaults of paid, Shopify, empty texts and zero amounts let a case give only number, date
    // and lines.
    struct Sale {
        std::string number;
        std::string date;
        std::vector<velmora::OrderItem> items;
        std::string status = "paid";
        std::string channel = "Shopify";
        std::string customer = "";
        std::string memo = "";
        Yen discount = 0, shipping = 0, fee = 0;
    };
    // Copies the sale onto an order input and writes it; the caller refreshes the store
    // afterwards.
    Id sell(const Sale& sale) {
        auto input = orderInput(sale.number, sale.date, sale.items, sale.status);
        input.channel = sale.channel;
        input.customerName = sale.customer;
        input.memo = sale.memo;
        input.discount = sale.discount;
        input.shippingIncome = sale.shipping;
        input.paymentFee = sale.fee;
        return repo_.createOrder(input);
    }

    // Limit defaults to 500, the largest the list will show, so a test sees every match unless it
    // asks for a page.
    json shown(json args = json::object()) {
        args["list"] = "salesShown";
        if (!args.contains("limit")) args["limit"] = 500;
        return call("store.list", args);
    }
    // Order number of each row in reply order; an order of two lines appears twice.
    static std::vector<std::string> numbers(const json& reply) {
        std::vector<std::string> out;
        for (const auto& row : reply["rows"]) out.push_back(row["orderNumber"]);
        return out;
    }
};

// An order's discount, shipping income and fee are split over its lines by their subtotals, the
// odd yen to the largest remainders (equal ones by line order): the rows add up to their order.
TEST_F(SalesListTest, EachLineCarriesItsShareOfTheOrdersDiscountShippingAndFee) {
    // Expected row: amount is line subtotal minus its discount share plus its shipping share;
    // profit is amount minus cost minus fee share.
    struct Row {
        Yen discount, shipping, fee, amount, profit;
    };
    // Worked fee split for "#3": 99 over 3000, 800 and 200 is 74.25, 19.8 and 4.95; floors give
    // 74, 19 and 4 (97), and the two yen left go to the largest remainders, .95 and .8, giving 74,
    // 20 and 5. With all subtotals zero the share is equal instead: shipping 501 becomes 251 and
    // 250. Refunded and cancelled rows still show their shares and count as lines, but add nothing
    // to revenue, cost, fee or profit; pending ones are totalled.
    const struct {
        const char* what;
        Sale sale;
        std::vector<Row> rows;  // in line order; cost 300 a piece
        json totals;
    } cases[] = {
        {"one line takes all",
         {"#1", "2025-03-01", {data::testing::orderLine(tee_, "", 2, 1000)}, "paid", "Shopify", "", "", 201, 503, 107},
         {{201, 503, 107, 2000 - 201 + 503, 2302 - 600 - 107}},
         {{"count", 1}, {"revenue", 2302}, {"cost", 600}, {"fee", 107}, {"profit", 1595}}},
        // Subtotals 1,000, 1,000 and 1,000: 100 / 3 is 33 each and one left, to the first line
        // (equal remainders); 200 / 3 is 66 and two left, to the first two.
        {"three equal lines",
         {"#2",
          "2025-03-02",
          {data::testing::orderLine(tee_, "", 1, 1000), data::testing::orderLine(mug_, "", 1, 1000),
           data::testing::orderLine(cap_, "", 1, 1000)},
          "paid",
          "Shopify",
          "",
          "",
          100,
          200,
          10},
         {{34, 67, 4, 1000 - 34 + 67, 1033 - 300 - 4},
          {33, 67, 3, 1000 - 33 + 67, 1034 - 300 - 3},
          {33, 66, 3, 1000 - 33 + 66, 1033 - 300 - 3}},
         {{"count", 3}, {"revenue", 3100}, {"cost", 900}, {"fee", 10}, {"profit", 2190}}},
        // Subtotals 3,000, 800 and 200 (sum 4,000): a discount of 101 is 75.75, 20.2 and 5.05; the one
        // yen left goes to the largest remainder, the first line's.
        {"three lines, odd yen",
         {"#3",
          "2025-03-03",
          {data::testing::orderLine(tee_, "", 3, 1000), data::testing::orderLine(mug_, "", 1, 800),
           data::testing::orderLine(cap_, "", 2, 100)},
          "pending",
          "Shopify",
          "",
          "",
          101,
          0,
          99},
         {{76, 0, 74, 3000 - 76, 2924 - 900 - 74},
          {20, 0, 20, 800 - 20, 780 - 300 - 20},
          {5, 0, 5, 200 - 5, 195 - 600 - 5}},
         {{"count", 3}, {"revenue", 3899}, {"cost", 1800}, {"fee", 99}, {"profit", 2000}}},
        {"a free line takes no share",
         {"#4",
          "2025-03-04",
          {data::testing::orderLine(tee_, "", 1, 1000), data::testing::orderLine(mug_, "", 1, 0)},
          "paid",
          "Shopify",
          "",
          "",
          100,
          500,
          30},
         {{100, 500, 30, 1400, 1400 - 300 - 30}, {0, 0, 0, 0, -300}},
         {{"count", 2}, {"revenue", 1400}, {"cost", 600}, {"fee", 30}, {"profit", 770}}},
        {"free lines only share equally",
         {"#5",
          "2025-03-05",
          {data::testing::orderLine(tee_, "", 1, 0), data::testing::orderLine(mug_, "", 2, 0)},
          "paid",
          "Shopify",
          "",
          "",
          0,
          501,
          3},
         {{0, 251, 2, 251, 251 - 300 - 2}, {0, 250, 1, 250, 250 - 600 - 1}},
         {{"count", 2}, {"revenue", 501}, {"cost", 900}, {"fee", 3}, {"profit", -402}}},
        {"refunded: its shares shown, nothing totalled",
         {"#6",
          "2025-03-06",
          {data::testing::orderLine(tee_, "", 1, 1000), data::testing::orderLine(mug_, "", 1, 3000)},
          "refunded",
          "Shopify",
          "",
          "",
          40,
          0,
          20},
         {{10, 0, 5, 990, 990 - 300 - 5}, {30, 0, 15, 2970, 2970 - 300 - 15}},
         {{"count", 2}, {"revenue", 0}, {"cost", 0}, {"fee", 0}, {"profit", 0}}},
        {"cancelled: its shares shown, nothing totalled",
         {"#7",
          "2025-03-07",
          {data::testing::orderLine(tee_, "", 1, 500), data::testing::orderLine(mug_, "", 1, 500)},
          "cancelled",
          "Shopify",
          "",
          "",
          0,
          300,
          0},
         {{0, 150, 0, 650, 650 - 300}, {0, 150, 0, 650, 650 - 300}},
         {{"count", 2}, {"revenue", 0}, {"cost", 0}, {"fee", 0}, {"profit", 0}}},
    };
    for (const auto& c : cases) {
        // Orders pile up case by case; searching by the case's own number keeps only its lines in
        // the reply.
        sell(c.sale);
        store_.refresh();
        const json reply = shown({{"search", c.sale.number}});
        ASSERT_EQ(reply["rows"].size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // Rows of one date and order stand by line id, newest first: the last line first.
            const json& row = reply["rows"][c.rows.size() - 1 - i];
            const Row& want = c.rows[i];
            EXPECT_EQ(row["orderDiscount"], want.discount) << c.what << ", line " << i;
            EXPECT_EQ(row["shippingIncome"], want.shipping) << c.what << ", line " << i;
            EXPECT_EQ(row["paymentFee"], want.fee) << c.what << ", line " << i;
            EXPECT_EQ(row["lineAmount"], want.amount) << c.what << ", line " << i;
            EXPECT_EQ(row["lineProfit"], want.profit) << c.what << ", line " << i;
        }
        // Totals cover only the lines matched, so each case's totals are its order's alone.
        EXPECT_EQ(reply["totals"], c.totals) << c.what;
    }
}

// Over all time the screen's totals are the dashboard's figures: revenue, cost and the fees of
// the orders counted, on a shop of many orders of several lines in every status.
TEST_F(SalesListTest, AllTimeTotalsEqualTheDashboardsPeriodFigures) {
    // Fixed-seed linear congruential generator: the same shop is built every run; pick returns 0
    // to n - 1.
    std::uint32_t seed = 12345;
    const auto pick = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(n));
    };
    const Id products[] = {tee_, mug_, cap_};
    // Paid listed twice so it comes up about twice as often.
    const char* statuses[] = {"paid", "paid", "pending", "refunded", "cancelled"};
    Yen fees = 0;
    for (int n = 1; n <= 120; ++n) {
        Sale sale;
        sale.number = "#" + std::to_string(n);
        // Dates fall in months 1 to 9, days 10 to 19.
        sale.date = "2025-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10));
        // pick(4) is 0 to 3 and the loop runs down to 0, so each order has 1 to 4 lines; about one
        // line in seven is free.
        for (int line = pick(4); line >= 0; --line) {
            sale.items.push_back(
                data::testing::orderLine(products[pick(3)], "", 1 + pick(5), pick(7) == 0 ? 0 : 100 + 37 * pick(90)));
        }
        sale.status = statuses[pick(5)];
        sale.discount = pick(3) == 0 ? 0 : pick(777);
        sale.shipping = pick(2) == 0 ? 0 : 1 + pick(999);
        sale.fee = pick(3) == 0 ? 0 : 1 + pick(333);
        // Fees count only for paid and pending, the statuses the totals keep.
        if (sale.status == "paid" || sale.status == "pending") fees += sale.fee;
        sell(sale);
    }
    store_.refresh();

    const json totals = shown()["totals"];
    // 120 orders of at most 4 lines is at most 480 lines, under the cap, so the totals cover the
    // whole shop.
    ASSERT_LT(totals["count"].get<int>(), 500) << "every line shown";
    const auto stats = calc::computePeriodStats(store_.data(), calc::allTime());
    EXPECT_EQ(totals["revenue"], stats.totalRevenue);
    EXPECT_EQ(totals["cost"], stats.cogs);
    EXPECT_EQ(totals["fee"], fees);
    // Screen profit is the dashboard's gross profit less the fees, which the dashboard does not
    // take off.
    EXPECT_EQ(totals["profit"], stats.grossProfit - fees);
}

TEST_F(SalesListTest, CancelledAndRefundedLinesAreListedButNotTotalled) {
    // Totals keep paid and pending: revenue 2000 + 1000 = 3000, cost 3 × 300 = 900, fee only the
    // paid 50, profit 3000 - 900 - 50 = 2050.
    sell({"#paid", "2025-03-01", {data::testing::orderLine(tee_, "", 2, 1000)}, "paid", "Shopify", "", "", 0, 0, 50});
    sell({"#pending", "2025-03-02", {data::testing::orderLine(tee_, "", 1, 1000)}, "pending"});
    sell({"#refunded",
          "2025-03-03",
          {data::testing::orderLine(tee_, "", 5, 1000)},
          "refunded",
          "Shopify",
          "",
          "",
          0,
          0,
          70});
    sell({"#cancelled", "2025-03-04", {data::testing::orderLine(tee_, "", 7, 1000)}, "cancelled"});
    store_.refresh();

    const json reply = shown();
    // Newest date first.
    EXPECT_EQ(numbers(reply), (std::vector<std::string>{"#cancelled", "#refunded", "#pending", "#paid"}));
    EXPECT_EQ(reply["rows"][1]["lineAmount"], 5000);  // a refunded line keeps its figures in the row
    // 5000 less 5 × 300 cost less the 70 fee.
    EXPECT_EQ(reply["rows"][1]["lineProfit"], 5000 - 1500 - 70);
    EXPECT_EQ(reply["totals"], (json{{"count", 4}, {"revenue", 3000}, {"cost", 900}, {"fee", 50}, {"profit", 2050}}));
}

// Years 1001 to 1650 give 650 distinct dates in order, so "#650" is newest.
TEST_F(SalesListTest, AtMostTheNewest500MatchesAreShownCountedAndTotalled) {
    // 650 one-line orders on 650 days, the n-th selling n pieces of 1 yen; cost 300 a piece.
    for (int n = 1; n <= 650; ++n) {
        // Room for the ten-character date and its terminator; years stay four digits up to 1650.
        char date[11];
        std::snprintf(date, sizeof date, "%04d-01-01", 1000 + n);
        sell({"#" + std::to_string(n), date, {data::testing::orderLine(cap_, "", n, 1)}});
    }
    store_.refresh();

    const json first = shown({{"limit", 100}});
    // The total is the matches within the cap, 500, not 650 and not the page's 100 rows.
    EXPECT_EQ(first["total"], 500);
    EXPECT_EQ(first["rows"][0]["orderNumber"], "#650");
    // From offset 400 only 100 rows remain inside the cap, ending at the 500th newest, "#151".
    EXPECT_EQ(shown({{"offset", 400}, {"limit", 200}})["rows"].back()["orderNumber"], "#151");
    // Pieces of the orders 151 to 650: (151 + 650) × 500 / 2.
    const Yen pieces = (151 + 650) * 500 / 2;
    EXPECT_EQ(first["totals"], (json{{"count", 500},
                                     {"revenue", pieces},
                                     {"cost", pieces * 300},
                                     {"fee", 0},
                                     {"profit", pieces - pieces * 300}}));
    // Fewer matches than the cap: every one of them.
    EXPECT_EQ(shown({{"from", "1601-01-01"}})["total"], 50);
}

// Each order has one line, so one row per found order.
TEST_F(SalesListTest, SearchReadsOrderTextsAndTheProductsNameAndSkuAsPlainText) {
    sell({"#1", "2025-01-01", {data::testing::orderLine(tee_, "", 1, 100)}});
    sell({"#2", "2025-01-02", {data::testing::orderLine(mug_, "", 1, 100)}});
    sell({"#3", "2025-01-03", {data::testing::orderLine(cap_, "", 1, 100)}, "paid", "Shopify", "山田 花子", "50%off"});
    sell({"#4",
          "2025-01-04",
          {data::testing::orderLine(cap_, "", 1, 100)},
          "paid",
          "Shopify",
          "O'Brien",
          "a_b back\\slash 😀"});
    sell({"SHOP-1001", "2025-01-05", {data::testing::orderLine(cap_, "", 1, 100)}});
    store_.refresh();

    const struct {
        const char* search;
        std::vector<std::string> found;
    } cases[] = {
        {"tee", {"#2", "#1"}},          // the name of one product, the SKU of another
        {"  TeE\u3000", {"#2", "#1"}},  // blanks around are ignored, any case
        {"ct-01", {"#1"}},
        {"shop-10", {"SHOP-1001"}},
        {"山田", {"#3"}},
        {"%", {"#3"}},
        {"_", {"#4"}},
        {"'", {"#4"}},
        {"\\", {"#4"}},
        {"😀", {"#4"}},
        {"' OR 1=1 --", {}},
        {"", {"SHOP-1001", "#4", "#3", "#2", "#1"}},
    };
    for (const auto& c : cases) {
        const json reply = shown({{"search", c.search}});
        EXPECT_EQ(numbers(reply), c.found) << c.search;
        // With one line per order, the line count equals the orders found.
        EXPECT_EQ(reply["totals"]["count"], c.found.size()) << c.search;
    }
}

// Archiving goes through SQL so the store learns of it only at the refresh.
TEST_F(SalesListTest, ALineOfAProductNoLongerListedHasNoCostAndIsNotFoundByItsName) {
    sell({"#1", "2025-01-01", {data::testing::orderLine(tee_, "", 2, 1000)}});
    run("UPDATE products SET archived_at = '2025-02-01T00:00:00.000Z' WHERE id = ?", {tee_});
    store_.refresh();

    // The archived product's name is no longer searched.
    EXPECT_EQ(shown({{"search", "cotton"}})["total"], 0);
    const json row = shown()["rows"][0];
    EXPECT_EQ(row["productId"], tee_);
    // Without a listed product the line has no cost, so profit is the whole 2000.
    EXPECT_EQ(row["lineCost"], 0);
    EXPECT_EQ(row["lineProfit"], 2000);
}

// "#2" has two lines, so it is listed twice when both match.
TEST_F(SalesListTest, PeriodChannelAndProductNarrowTheLines) {
    sell({"#1", "2025-01-31", {data::testing::orderLine(tee_, "", 1, 100)}, "paid", "Shopify"});
    sell({"#2",
          "2025-02-01",
          {data::testing::orderLine(tee_, "", 1, 100), data::testing::orderLine(mug_, "", 1, 100)},
          "paid",
          "minne"});
    sell({"#3", "2025-02-28", {data::testing::orderLine(mug_, "", 1, 100)}, "paid", "Shopify"});
    sell({"#4", "2025-03-01", {data::testing::orderLine(cap_, "", 1, 100)}, "paid", "Creema"});
    store_.refresh();

    const struct {
        json args;
        std::vector<std::string> found;
    } cases[] = {
        {{{"from", "2025-02-01"}, {"to", "2025-02-28"}}, {"#3", "#2", "#2"}},  // both ends included
        {{{"filters", {{"channel", "Shopify"}}}}, {"#3", "#1"}},
        {{{"filters", {{"productId", mug_}}}}, {"#3", "#2"}},
        {{{"filters", {{"productId", mug_}, {"channel", "minne"}}}}, {"#2"}},
        {{{"filters", {{"channel", "BASE"}}}}, {}},
        {{{"from", "2025-02-01"}, {"to", "2025-02-28"}, {"search", "tee"}, {"filters", {{"productId", tee_}}}}, {"#2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(numbers(shown(c.args)), c.found) << c.args.dump();
}

TEST_F(SalesListTest, ARenamedProductIsFoundByItsNewNameAfterTheRefresh) {
    sell({"#1", "2025-01-01", {data::testing::orderLine(cap_, "", 1, 100)}});
    store_.refresh();
    EXPECT_EQ(shown({{"search", "beanie"}})["total"], 0);

    // Patch changes only the name; refreshing the products alone is enough for the search to read
    // the new name.
    data::Patch<Product> patch;
    patch.set(&Product::name, std::string("Beanie"));
    repo_.updateProduct(cap_, patch);
    store_.refreshProducts();
    EXPECT_EQ(numbers(shown({{"search", "beanie"}})), std::vector<std::string>{"#1"});
}

}  // namespace
}  // namespace velmora::api
