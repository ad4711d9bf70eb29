/*
 * Runs the analytics commands end to end through the command registry. Each test writes products,
 * orders, expenses, lots, draws and settings with repository commands, refreshes the store, then
 * calls an analytics or store command and compares its JSON with figures worked by hand. The
 * analytics commands read the store's last refreshed snapshot, so a write becomes visible only
 * after a refresh. Failures are checked by their message: either the whole text, or the argument
 * and command names it must contain.
 */
#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "core/api/analytics_commands.h"
#include "core/api/command_fixture.h"
#include "core/calc/json.h"
#include "core/calc/period.h"
#include "core/calc/unit_cost.h"

namespace velmora::api {
namespace {

using nlohmann::json;

// Expected values follow the shop below, worked by hand:
//   Alpha  price 2,000, cost items 600        -> unit cost 600, break-even outlay 2,000
//   Beta   price 1,000, cost items 300 + 100  -> unit cost 400
//   Cobalt inactive, never sold; Delta active, never sold (unit cost 0)
//   #1 2025-02-03 paid:      Alpha 2 x 2,000, Beta 1 x 1,000; discount 500, shipping 600, fee 250
//                            (lines 4,000 : 1,000 -> discount 400 / 100, fee 200 / 50)
//   #2 2025-03-10 pending:   Beta 3 x 1,000; fee 90
//   #3 2025-03-11 cancelled: Alpha 5 x 2,000 (counts nowhere)
//   expense 2025-02-20 広告 1,200 shared by revenue; expense 2025-03-01 商品仕入 700
//   stock movements: Alpha in 10
class AnalyticsCommandsTest : public testing::CommandTest {
protected:
    // The analytics commands are registered on the same registry_, store_ and repo_ that call()
    // reaches, so repository writes and analytics reads meet in one store; unit costs follow
    // calc::computeUnitCost.
    AnalyticsCommandsTest() : CommandTest(calc::computeUnitCost) {
        registerAnalyticsCommands(registry_, store_, repo_);
    }

    // The sku is the first letter of the name plus "-1", so Alpha becomes "A-1". Every product
    // uses the per_unit cost method with outlay as its break-even initial cost, and its cost items
    // are replaced right after creation.
    Id product(const std::string& name, Yen price, std::vector<Yen> costs, bool active = true, Yen outlay = 0) {
        const json input = {{"productId", ""},
                            {"sku", name.substr(0, 1) + "-1"},
                            {"name", name},
                            {"category", ""},
                            {"variation", ""},
                            {"size", ""},
                            {"color", ""},
                            {"price", price},
                            {"imagePath", ""},
                            {"memo", ""},
                            {"saleStartDate", nullptr},
                            {"saleEndDate", nullptr},
                            {"isActive", active},
                            {"costMethod", "per_unit"},
                            {"breakEvenInitialCost", outlay}};
        const Id id = call("repository.createProduct", {{"input", input}}).get<Id>();
        json items = json::array();
        for (const Yen cost : costs) items.push_back({{"label", "材料"}, {"unitAmount", cost}});
        // An empty costs vector still sends an empty array; Delta shows that this leaves no cost
        // items and a unit cost of 0.
        call("repository.replaceCostItems", {{"productId", id}, {"items", items}});
        return id;
    }
    // Creates an order on the Shopify channel. Discount, shipping and fee are amounts of the whole
    // order that the analytics split over its lines or add to its totals.
    void order(const std::string& number, const std::string& date, const std::string& status, json items, Yen discount,
               Yen shipping, Yen fee) {
        call("repository.createOrder", {{"input",
                                         {{"orderNumber", number},
                                          {"orderDate", date},
                                          {"status", status},
                                          {"channel", "Shopify"},
                                          {"paymentMethod", ""},
                                          {"customerName", ""},
                                          {"shippingIncome", shipping},
                                          {"discount", discount},
                                          {"paymentFee", fee},
                                          {"memo", ""},
                                          {"items", items}}}});
    }
    // One order line with no variant; unitPrice is per piece, so line(alpha_, 2, 2000) is 4,000 of
    // goods.
    static json line(Id productId, int quantity, Yen unitPrice) {
        return {{"productId", productId}, {"variant", ""}, {"quantity", quantity}, {"unitPrice", unitPrice}};
    }
    // A common expense is shared out by revenue; any other gets allocation method none and, in the
    // tests below, reaches period totals but no product's net profit.
    void expense(const std::string& date, Yen amount, Id categoryId, bool common) {
        call("repository.createExpense", {{"input",
                                           {{"expenseDate", date},
                                            {"amount", amount},
                                            {"categoryId", categoryId},
                                            {"payee", ""},
                                            {"paymentMethod", ""},
                                            {"productId", nullptr},
                                            {"batchId", nullptr},
                                            {"isCommon", common},
                                            {"allocationMethod", common ? "revenue" : "none"},
                                            {"allocationRatios", json::object()},
                                            {"receiptPath", ""},
                                            {"memo", ""}}}});
    }

    // Cobalt's id is dropped because it only needs to appear as an inactive card and to be left
    // out of the stock list.
    void buildShop() {
        alpha_ = product("Alpha", 2000, {600}, true, 2000);
        beta_ = product("Beta", 1000, {300, 100});
        product("Cobalt", 500, {}, false);
        delta_ = product("Delta", 800, {});
        order("#1", "2025-02-03", "paid", {line(alpha_, 2, 2000), line(beta_, 1, 1000)}, 500, 600, 250);
        order("#2", "2025-03-10", "pending", {line(beta_, 3, 1000)}, 0, 0, 90);
        order("#3", "2025-03-11", "cancelled", {line(alpha_, 5, 2000)}, 0, 0, 0);
        expense("2025-02-20", 1200, 8, true);  // category 8 is the seeded "広告"
        expense("2025-03-01", 700, 1, false);  // 1 is "商品仕入"
        call("repository.createInventoryEntry",
             {{"input",
               {{"productId", alpha_}, {"entryDate", "2025-01-05"}, {"type", "in"}, {"quantity", 10}, {"note", ""}}}});
        // Without this refresh every analytics call would still see the empty store.
        call("store.refresh");
    }

    // March 2025 as a custom range: only order #2 and the 700 expense fall in it, since #3 is
    // cancelled and the shared 広告 expense is dated in February.
    static json march() { return {{"period", "custom"}, {"custom", {{"start", "2025-03-01"}, {"end", "2025-03-31"}}}}; }
    // Tests tied to the current fiscal year or month date their rows today so the rows stay inside
    // the range whenever the tests run.
    static std::string today() { return calc::formatIsoDate(calc::todayLocal()); }

    // The ids stay 0 until buildShop runs; tests that build their own products keep local ids
    // instead.
    Id alpha_ = 0;
    Id beta_ = 0;
    Id delta_ = 0;
};

// Fees are the one cost left out of otherExpenses: counting 250 + 90 = 340 would drop netProfit to
// 3,060. Both margins divide by totalRevenue, not goodsRevenue.
TEST_F(AnalyticsCommandsTest, PeriodStatsAreTheProfitSummaryUnderItsFieldNames) {
    buildShop();
    // All time: goods 4,000 + 1,000 + 3,000 = 8,000; revenue 8,000 - 500 + 600 = 8,100; pieces 6;
    // cost 2 x 600 + 4 x 400 = 2,800; gross 5,300; expenses 1,200 + 700 (fees left out); net 3,400.
    const json all = call("analytics.periodStats", {{"period", "all"}});
    EXPECT_EQ(all, (json{{"goodsRevenue", 8000},
                         {"discount", 500},
                         {"shippingIncome", 600},
                         {"totalRevenue", 8100},
                         {"unitsSold", 6},
                         {"cogs", 2800},
                         {"grossProfit", 5300},
                         {"otherExpenses", 1900},
                         {"netProfit", 3400},
                         {"grossMarginPct", 5300.0 / 8100 * 100},
                         {"netMarginPct", 3400.0 / 8100 * 100}}));

    // March: #2 only, 3,000 - 1,200 cost - 700 expense.
    const json inMarch = call("analytics.periodStats", march());
    EXPECT_EQ(inMarch["totalRevenue"], 3000);
    EXPECT_EQ(inMarch["netProfit"], 1100);
    // An empty custom range is a day without figures, not an error.
    EXPECT_EQ(
        call("analytics.periodStats",
             {{"period", "custom"}, {"custom", {{"start", "2025-01-01"}, {"end", "2025-01-31"}}}})["totalRevenue"],
        0);
}

TEST_F(AnalyticsCommandsTest, RankingSharesDiscountsFeesAndCommonExpensesAndSortsOnRequest) {
    buildShop();
    // The shared 1,200 splits by revenue 4,000 : 4,000 -> 600 each. Rows follow the first line in
    // store order (newest order first), so Beta comes before Alpha.
    //   Beta:  4 pieces, 4,000 - 100 = 3,900, cost 1,600, gross 2,300, fees 50 + 90 + 600 -> net 1,560
    //   Alpha: 2 pieces, 4,000 - 400 = 3,600, cost 1,200, gross 2,400, fee 200 + 600 -> net 1,600
    const json beta = {{"productId", beta_},  {"revenue", 3900},
                       {"quantity", 4},       {"cogs", 1600},
                       {"netProfit", 1560},   {"netMarginPct", 1560.0 / 3900 * 100},
                       {"grossProfit", 2300}, {"grossMarginPct", 2300.0 / 3900 * 100}};
    const json alpha = {{"productId", alpha_}, {"revenue", 3600},
                        {"quantity", 2},       {"cogs", 1200},
                        {"netProfit", 1600},   {"netMarginPct", 1600.0 / 3600 * 100},
                        {"grossProfit", 2400}, {"grossMarginPct", 2400.0 / 3600 * 100}};
    // With no sortBy, the rows keep the store order described above.
    EXPECT_EQ(call("analytics.productProfitRanking", {{"period", "all"}}), json::array({beta, alpha}));
    // Sorting by netProfit puts the larger first: Alpha's 1,600 above Beta's 1,560, a gap of 40
    // that the shares of discount, fee and expense decide.
    EXPECT_EQ(call("analytics.productProfitRanking", {{"period", "all"}, {"sortBy", "netProfit"}}),
              json::array({alpha, beta}));
    // ascending true puts the smaller first: Alpha's 2 pieces before Beta's 4.
    EXPECT_EQ(call("analytics.productProfitRanking", {{"period", "all"}, {"sortBy", "quantity"}, {"ascending", true}}),
              json::array({alpha, beta}));

    // March alone: Beta 3 pieces, fee 90, no shared expense in the month.
    const json march = call("analytics.productProfitRanking", AnalyticsCommandsTest::march());
    ASSERT_EQ(march.size(), 1u);
    // 1,710 = 3,000 - 1,200 - 90. The March window drops Beta's line in #1 with its discount and
    // fee shares, as well as the February shared expense.
    EXPECT_EQ(march[0]["netProfit"], 3000 - 1200 - 90);
}

TEST_F(AnalyticsCommandsTest, SeriesBreakdownAndMonthlySummaryOfAPeriod) {
    buildShop();
    // February: #1 gives 5,000 - 500 + 600 = 5,100, cost 1,600; expense 1,200. March: 3,000, cost 1,200, 700.
    EXPECT_EQ(call("analytics.timeSeries", {{"period", "all"}, {"granularity", "month"}}), json::parse(R"([
                {"label":"2025-02","date":"2025-02","revenue":5100,"expense":1200,"cogs":1600,"profit":2300},
                {"label":"2025-03","date":"2025-03","revenue":3000,"expense":700,"cogs":1200,"profit":1100}])"));
    // Alpha's own days: its lines of #1 with the order's whole discount and shipping.
    EXPECT_EQ(call("analytics.timeSeries", {{"period", "all"}, {"granularity", "day"}, {"productId", alpha_}}),
              json::parse(R"([
                {"label":"2025-02-03","date":"2025-02-03","revenue":4100,"expense":0,"cogs":1200,"profit":2900}])"));

    // Categories come largest first, each with its percent of the 1,900 total.
    EXPECT_EQ(call("analytics.expenseBreakdown", {{"period", "all"}}),
              (json{{{"categoryName", "広告"}, {"amount", 1200}, {"pct", 1200.0 / 1900 * 100}},
                    {{"categoryName", "商品仕入"}, {"amount", 700}, {"pct", 700.0 / 1900 * 100}}}));

    // grossProfit is revenue minus cogs, and netProfit then takes off expenses: 5,100 - 1,600 =
    // 3,500, then 3,500 - 1,200 = 2,300, equal to the time series profit.
    EXPECT_EQ(call("analytics.monthlySummary", {{"period", "all"}}), json::parse(R"([
                {"month":"2025-02","revenue":5100,"expenses":1200,"cogs":1600,"grossProfit":3500,"netProfit":2300},
                {"month":"2025-03","revenue":3000,"expenses":700,"cogs":1200,"grossProfit":1800,"netProfit":1100}])"));
}

TEST_F(AnalyticsCommandsTest, ProductDetailCarriesBreakEvenStockTrendAndTheExpenseSharePerPiece) {
    buildShop();
    const json alpha = call("analytics.productDetailMetrics", {{"productId", alpha_}});
    EXPECT_EQ(alpha["name"], "Alpha");
    EXPECT_EQ(alpha["sku"], "A-1");
    EXPECT_EQ(alpha["price"], 2000);
    EXPECT_EQ(alpha["unitCost"], 600);
    EXPECT_EQ(alpha["costItems"].size(), 1u);
    EXPECT_TRUE(alpha["batches"].empty());
    EXPECT_EQ(alpha["soldQuantity"], 2);  // the cancelled #3 is not sold
    EXPECT_EQ(alpha["revenue"], 3600);
    // Alpha's fee share of 200 plus its half, 600, of the shared 広告 expense.
    EXPECT_EQ(alpha["allocatedExpenses"], 800);
    EXPECT_EQ(alpha["netProfit"], 1600);
    // Net profit per piece sold: 1,600 / 2 = 800.
    EXPECT_EQ(alpha["profitPerUnit"], 800);
    EXPECT_EQ(alpha["perPieceShare"], 400);  // 800 / 2 pieces
    // Outlay 2,000 at 800 a piece: 3 pieces, 2 sold.
    EXPECT_EQ(alpha["breakEven"], (json{{"unitsNeeded", 3},
                                        {"soldUnits", 2},
                                        {"remainingUnits", 1},
                                        {"progressPct", 2.0 / 3 * 100},
                                        {"reached", false}}));
    EXPECT_EQ(alpha["stock"], 8);  // 10 in, 2 sold
    // Stock is valued at unit cost: 8 x 600.
    EXPECT_EQ(alpha["stockValue"], 4800);
    EXPECT_EQ(alpha["monthlyTrend"].size(), 1u);
    // The trend uses the same revenue as the product time series, 4,100 with the order's whole
    // discount and shipping, not the ranking's 3,600.
    EXPECT_EQ(alpha["monthlyTrend"][0]["revenue"], 4100);

    const json delta = call("analytics.productDetailMetrics", {{"productId", delta_}});
    // Delta's outlay is 0, yet with no sales the counts are null, not the 0 that an outlay of 0
    // gives the sold product Free further down.
    EXPECT_TRUE(delta["breakEven"]["unitsNeeded"].is_null());
    EXPECT_TRUE(delta["breakEven"]["remainingUnits"].is_null());
    EXPECT_EQ(delta["perPieceShare"], 0);
    EXPECT_TRUE(delta["monthlyTrend"].empty());

    // An unknown product id answers null rather than failing.
    EXPECT_TRUE(call("analytics.productDetailMetrics", {{"productId", 987654}}).is_null());
}

// Three cost items (300 + 150 + 50 = 500 a piece) and two lots: 100 pieces for 15,000 + 1 yen
// (150 a piece) and 50 pieces for 5,000 (100 a piece), together 20,001 / 150 = 133.34 -> 133.
// Four pieces sold at 1,000, no expenses, an outlay of 10,000.
TEST_F(AnalyticsCommandsTest, ProductDetailFollowsTheCostMethodOverCostItemsAndLots) {
    const Id tee = product("Tee", 1000, {300, 150, 50}, true, 10'000);
    // A lot's cost lines are totals for the whole lot, not per piece: the first lot is 15,000 + 1
    // spread over 100 pieces.
    const auto lot = [&](const char* name, int quantity, json lines) {
        return call(
            "repository.createBatch",
            {{"input",
              {{"productId", tee}, {"batchName", name}, {"quantity", quantity}, {"note", ""}, {"costItems", lines}}}});
    };
    lot("第1ロット", 100, {{{"label", "製造費"}, {"amount", 15'000}}, {{"label", "タグ"}, {"amount", 1}}});
    lot("第2ロット", 50, {{{"label", "製造費"}, {"amount", 5'000}}});
    order("#1", "2025-04-01", "paid", {line(tee, 4, 1000)}, 0, 0, 0);
    call(
        "repository.createInventoryEntry",
        {{"input", {{"productId", tee}, {"entryDate", "2025-03-01"}, {"type", "in"}, {"quantity", 10}, {"note", ""}}}});

    const struct {
        const char* method;
        Yen unitCost;
        json unitsNeeded;
        double progressPct;
    } cases[] = {
        {"per_unit", 500, 20, 20.0},            // 10,000 / 500
        {"weighted", 133, 12, 4.0 / 12 * 100},  // 10,000 / 867 = 11.53 -> 12
        {"both", 633, 28, 4.0 / 28 * 100},      // 10,000 / 367 = 27.2 -> 28
    };
    for (const auto& c : cases) {
        // The new cost method is only seen after store.refresh, so each pass refreshes before it
        // reads.
        call("repository.updateProduct", {{"id", tee}, {"patch", {{"costMethod", c.method}}}});
        call("store.refresh");
        const json detail = call("analytics.productDetailMetrics", {{"productId", tee}});
        EXPECT_EQ(detail["unitCost"], c.unitCost) << c.method;
        EXPECT_EQ(detail["cogs"], 4 * c.unitCost) << c.method;
        // With no expenses, discounts or fees, profit per piece is price minus unit cost: 1,000 -
        // 633 = 367 under both.
        EXPECT_EQ(detail["profitPerUnit"], 1000 - c.unitCost) << c.method;
        EXPECT_EQ(detail["stockValue"], 6 * c.unitCost) << c.method;  // 10 in, 4 sold
        EXPECT_EQ(detail["breakEven"]["unitsNeeded"], c.unitsNeeded) << c.method;
        EXPECT_DOUBLE_EQ(detail["breakEven"]["progressPct"].get<double>(), c.progressPct) << c.method;
        // Tee is the only product in this test, so the first card is its card, and it follows the
        // same cost method.
        EXPECT_EQ(call("analytics.productCards")[0]["unitCost"], c.unitCost) << c.method;
    }
    // After the loop the method is both, yet the detail still lists all cost items and lots.
    const json detail = call("analytics.productDetailMetrics", {{"productId", tee}});
    ASSERT_EQ(detail["costItems"].size(), 3u);
    ASSERT_EQ(detail["batches"].size(), 2u);  // oldest first, each with its footer figures
    EXPECT_EQ(detail["batches"][0]["batchName"], "第1ロット");
    EXPECT_EQ(detail["batches"][0]["totalCost"], 15'001);
    // 15,001 / 100 = 150.01, cut down to 150 a piece.
    EXPECT_EQ(detail["batches"][0]["pieceCost"], 150);
    EXPECT_EQ(detail["batches"][1]["totalCost"], 5'000);
    EXPECT_EQ(detail["batches"][1]["pieceCost"], 100);
}

// An outlay of 0 is recovered from the start; no sales leave nothing to compute a piece's profit
// from, whatever the price and cost.
TEST_F(AnalyticsCommandsTest, BreakEvenWithoutOutlayAndWithoutSales) {
    const Id free = product("Free", 1000, {400}, true, 0);
    const Id unsold = product("Unsold", 5000, {100}, true, 20'000);
    // Paid with no discount, shipping or fee, so Free earns 600 a piece. Its outlay of 0 needs 0
    // pieces, is reached, and still reports a progressPct of 0.0, not 100.
    order("#1", "2025-04-01", "paid", {line(free, 3, 1000)}, 0, 0, 0);
    call("store.refresh");
    EXPECT_EQ(
        call("analytics.productDetailMetrics", {{"productId", free}})["breakEven"],
        (json{{"unitsNeeded", 0}, {"soldUnits", 3}, {"remainingUnits", 0}, {"progressPct", 0.0}, {"reached", true}}));
    const json never = call("analytics.productDetailMetrics", {{"productId", unsold}});
    // Never sold, so 0 rather than the 4,900 that price minus cost would give.
    EXPECT_EQ(never["profitPerUnit"], 0);
    EXPECT_EQ(never["breakEven"], (json{{"unitsNeeded", nullptr},
                                        {"soldUnits", 0},
                                        {"remainingUnits", nullptr},
                                        {"progressPct", 0.0},
                                        {"reached", false}}));
}

TEST_F(AnalyticsCommandsTest, ProductCardsCarryUnitCostSoldPiecesAndTheListPriceMargin) {
    buildShop();
    // A product added after buildShop's refresh is listed only after the next store.refresh.
    const Id freebie = product("Freebie", 0, {150});
    call("store.refresh");
    std::map<Id, json> cards;
    // Cards are keyed by product id, so this test does not check their order.
    for (const auto& card : call("analytics.productCards")) cards[card["productId"].get<Id>()] = card;
    ASSERT_EQ(cards.size(), 5u);  // the inactive Cobalt is listed too
    // Alpha: 2,000 - 600; the cancelled order's pieces are not sold.
    EXPECT_EQ(cards[alpha_],
              (json{{"productId", alpha_}, {"unitCost", 600}, {"sold", 2}, {"margin", 1400}, {"marginRate", 70.0}}));
    EXPECT_EQ(cards[beta_]["sold"], 4);  // paid and pending orders count
    EXPECT_EQ(cards[beta_]["margin"], 600);
    // No cost items: no unit cost and nothing sold.
    EXPECT_EQ(cards[delta_],
              (json{{"productId", delta_}, {"unitCost", 0}, {"sold", 0}, {"margin", 800}, {"marginRate", 100.0}}));
    // A price of 0: a negative margin and a rate of 0.
    EXPECT_EQ(cards[freebie]["margin"], -150);
    // A price of 0 gives a rate of 0.0 instead of dividing by zero.
    EXPECT_EQ(cards[freebie]["marginRate"], 0.0);
}

TEST_F(AnalyticsCommandsTest, StockListKeepsActiveOrStockedProductsByValueWithTheTotalOfAll) {
    buildShop();
    // Alpha 8 x 600 = 4,800; Delta 0 (active); Beta 0 - 4 sold = -4 x 400 = -1,600; Cobalt inactive at 0 is left out.
    const json stock = call("store.list", {{"list", "stock"}});
    ASSERT_EQ(stock["rows"].size(), 3u);
    EXPECT_EQ(stock["rows"][0], (json{{"productId", alpha_},
                                      {"name", "Alpha"},
                                      {"sku", "A-1"},
                                      {"stock", 8},
                                      {"avgUnitCost", 600},
                                      {"stockValue", 4800},
                                      {"isActive", true}}));
    EXPECT_EQ(stock["rows"][1]["productId"], delta_);
    EXPECT_EQ(stock["rows"][2]["productId"], beta_);
    // Beta has no inbound movement, so its 4 sold pieces leave stock at -4. The value is -4 x 400,
    // not clamped at 0.
    EXPECT_EQ(stock["rows"][2]["stockValue"], -1600);
    // 4,800 + 0 - 1,600 = 3,200 over the three listed rows; the unlisted Cobalt adds nothing.
    EXPECT_EQ(stock["totals"], (json{{"count", 3}, {"stockValue", 3200}}));

    // A window of the last row still counts and sums every row.
    const json last = call("store.list", {{"list", "stock"}, {"offset", 2}, {"limit", 1}});
    ASSERT_EQ(last["rows"].size(), 1u);
    EXPECT_EQ(last["rows"][0], stock["rows"][2]);
    // total counts every row before the window is cut.
    EXPECT_EQ(last["total"], 3);
    EXPECT_EQ(last["totals"], stock["totals"]);

    // A movement shows once the store has refreshed: Delta's 5 pieces at no cost move nothing in value.
    call("repository.createInventoryEntry",
         {{"input",
           {{"productId", delta_}, {"entryDate", "2025-04-01"}, {"type", "in"}, {"quantity", 5}, {"note", ""}}}});
    // The new movement is written but not yet in the snapshot.
    EXPECT_EQ(call("store.list", {{"list", "stock"}})["rows"][1]["stock"], 0);
    // refreshInventory alone brings the movement in. Delta stays at rows[1] because 5 pieces at no
    // cost still value 0.
    call("store.refreshInventory");
    EXPECT_EQ(call("store.list", {{"list", "stock"}})["rows"][1]["stock"], 5);
}

TEST_F(AnalyticsCommandsTest, FiguresComeFromTheStoreAsLastRefreshed) {
    buildShop();
    order("#4", "2025-03-20", "paid", {line(beta_, 1, 1000)}, 0, 0, 0);
    // #4 is written, but the store was last refreshed inside buildShop, so the answer is still 6.
    EXPECT_EQ(call("analytics.periodStats", {{"period", "all"}})["unitsSold"], 6);
    // refreshSales alone is enough for the new order to count: 6 + 1 = 7.
    call("store.refreshSales");
    EXPECT_EQ(call("analytics.periodStats", {{"period", "all"}})["unitsSold"], 7);
}

// Writes are bounded, but rows brought in by sync or a restore are not: their figures are
// refused with a message rather than wrapped past the 64-bit limit into a plausible wrong total.
TEST_F(AnalyticsCommandsTest, FiguresBeyondTheIntegerRangeAreRefusedNotWrapped) {
    const Id alpha = product("Alpha", 2000, {600});
    order("#1", "2025-02-03", "paid", {line(alpha, 1, 1), line(alpha, 1, 1)}, 0, 0, 0);
    // The SQL skips the bounded writes. Each line is 1 piece at 2^62, so the two lines together
    // make 2^63, one past the largest int64.
    run("UPDATE order_items SET unit_price = ?", {std::int64_t{1} << 62});
    call("store.refresh");
    // Period totals and the per-product ranking refuse with the same message.
    for (const char* command : {"analytics.periodStats", "analytics.productProfitRanking"}) {
        EXPECT_EQ(failure(command, {{"period", "all"}}), "金額が大きすぎます") << command;
    }
}

TEST_F(AnalyticsCommandsTest, PeriodsResolveAsOfTodayAndPresetsListInDisplayOrder) {
    const json presets = call("analytics.periodPresets");
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets[0], (json{{"key", "today"}, {"label", "今日"}}));
    EXPECT_EQ(presets[7], (json{{"key", "custom"}, {"label", "カスタム"}}));
    for (const auto& preset : presets) {
        const std::string key = preset["key"];
        // Each preset's key must resolve exactly as calc::resolvePeriod resolves it.
        EXPECT_EQ(call("analytics.resolvePeriod", {{"period", key}}), json(calc::resolvePeriod(key))) << key;
    }
    // A custom range without an end runs to today; with no custom object at all, both ends are
    // today.
    EXPECT_EQ(call("analytics.resolvePeriod", {{"period", "custom"}, {"custom", {{"start", "2024-01-01"}}}}),
              (json{{"start", "2024-01-01"}, {"end", today()}}));
    EXPECT_EQ(call("analytics.resolvePeriod", {{"period", "custom"}, {"custom", nullptr}}),
              (json{{"start", today()}, {"end", today()}}));
}

TEST_F(AnalyticsCommandsTest, FiscalYearAndDrawPlanReadTheStoredSettings) {
    call("repository.saveSettings", {{"patch", {{"fiscalStartMonth", 4}}}});
    const json fiscal = json(calc::fiscalYearToDate(4));
    // The saved start month of 4 must reach the command, giving the same range as
    // calc::fiscalYearToDate(4).
    EXPECT_EQ(call("analytics.fiscalYearToDate"), fiscal);

    const Id alpha = product("Alpha", 2000, {600});
    order("#1", today(), "paid", {line(alpha, 1, 2000)}, 0, 0, 0);
    call("repository.createDraw",
         {{"input", {{"drawDate", today()}, {"kind", "draw"}, {"amount", 1000}, {"method", ""}, {"note", ""}}}});
    // The plan is stored as text, and the fraction is cut to give 250,000.
    call("repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", "250000.9"}});
    call("store.refresh");

    // This month: profit 2,000 - 600 = 1,400 against a draw of 1,000 and a plan of 250,000.
    const json plan = call("analytics.drawPlan");
    EXPECT_EQ(plan["range"], fiscal);
    EXPECT_EQ(plan["monthlyPlan"], 250000);
    ASSERT_EQ(plan["rows"].size(), 1u);
    // balance is cumulative profit minus cumulative draw, 1,400 - 1,000 = 400. planGap is
    // cumulative plan minus cumulative draw, 250,000 - 1,000 = 249,000.
    EXPECT_EQ(plan["rows"][0], (json{{"month", today().substr(0, 7)},
                                     {"profit", 1400},
                                     {"cumProfit", 1400},
                                     {"plan", 250000},
                                     {"cumPlan", 250000},
                                     {"drawNet", 1000},
                                     {"cumDraw", 1000},
                                     {"balance", 400},
                                     {"planGap", 249000}}));
    EXPECT_EQ(plan["summary"], (json{{"totalDraw", 1000},
                                     {"totalProfit", 1400},
                                     {"balance", 400},
                                     {"planGap", 249000},
                                     {"planMonthly", 250000}}));

    // This month to date against an empty last month: no change to show.
    const json month = call("analytics.monthOverMonth");
    // With an empty previous month, diffPct is null rather than a percentage of a 0 base.
    EXPECT_EQ(month["revenue"], (json{{"value", 2000}, {"diffPct", nullptr}}));
    EXPECT_EQ(month["netProfit"], (json{{"value", 1400}, {"diffPct", nullptr}}));
}

TEST_F(AnalyticsCommandsTest, DrawPlanSumsTheDrawsAndRepaymentsOfTheFiscalYearOnly) {
    const auto draw = [&](const std::string& date, const std::string& kind, Yen amount) {
        call("repository.createDraw",
             {{"input", {{"drawDate", date}, {"kind", kind}, {"amount", amount}, {"method", ""}, {"note", ""}}}});
    };
    draw(today(), "draw", 5000);
    draw(today(), "repay", 1200);
    draw(today(), "draw", 300);
    draw("2000-01-15", "draw", 99999);  // an earlier year: listed, never counted here
    call("store.refresh");

    const json plan = call("analytics.drawPlan");
    // Draws and repayments are summed apart over the fiscal year: 5,000 + 300 drawn, 1,200 repaid.
    EXPECT_EQ(plan["drawn"], 5300);
    EXPECT_EQ(plan["repaid"], 1200);
    // totalDraw nets the repayments out: 5,300 - 1,200 = 4,100.
    EXPECT_EQ(plan["summary"]["totalDraw"], 4100);
    // No draw_plan_monthly setting was stored, so the plan is 0.
    EXPECT_EQ(plan["monthlyPlan"], 0);
}

TEST_F(AnalyticsCommandsTest, DashboardGivesTheWholeSetOfFiguresOfARangeInOneAnswer) {
    buildShop();
    const json all = call("analytics.dashboard", {{"range", "all"}, {"metric", "revenue"}});
    // The all range spans the widest four-digit ISO dates.
    EXPECT_EQ(all["range"], (json{{"start", "0000-01-01"}, {"end", "9999-12-31"}}));
    EXPECT_EQ(all["orderCount"], 3);  // the cancelled order too
    // Each part of the dashboard must equal the stand-alone command for the same range.
    EXPECT_EQ(all["stats"], call("analytics.periodStats", {{"period", "all"}}));
    EXPECT_EQ(all["month"], call("analytics.monthOverMonth"));
    ASSERT_EQ(all["ranking"].size(), 2u);
    // Beta's 3,900 of revenue against Alpha's 4,000 less its 400 share of the discount.
    EXPECT_EQ(all["ranking"][0]["name"], "Beta");
    EXPECT_EQ(all["ranking"][0]["productId"], beta_);
    EXPECT_EQ(all["ranking"][1]["name"], "Alpha");
    // A dashboard ranking row is the revenue-sorted ranking row plus the product name.
    EXPECT_EQ(all["ranking"][0], [&] {
        json row = call("analytics.productProfitRanking", {{"period", "all"}, {"sortBy", "revenue"}})[0];
        row["name"] = "Beta";
        return row;
    }());
    EXPECT_EQ(all["breakdown"], call("analytics.expenseBreakdown", {{"period", "all"}}));
    EXPECT_EQ(all["breakdownTotal"], 1900);
    EXPECT_EQ(all["chart"].size(), 2u);
    // Chart labels carry only the month, 02 for 2025-02, and each point drops the date and cogs
    // fields.
    EXPECT_EQ(all["chart"][0]["label"], "02");
    EXPECT_EQ(all["chart"][0].size(), 4u);  // label, revenue, expense, profit
    EXPECT_EQ(all["drawRowCount"], 0);      // nothing in the current fiscal year

    const json week = call("analytics.dashboard", {{"range", "7d"}, {"metric", "netProfit"}});
    EXPECT_EQ(week["stats"]["totalRevenue"], 0);
    EXPECT_EQ(week["ranking"], json::array());
    // The 7d stats show no revenue and an empty ranking, yet orderCount matches the all range's 3.
    EXPECT_EQ(week["orderCount"], 3);
}

TEST_F(AnalyticsCommandsTest, DashboardDrawPlanIsTheStoredTextCutToWholeYenOrNoPlan) {
    const Id alpha = product("Alpha", 2000, {600});
    order("#1", today(), "paid", {line(alpha, 1, 2000)}, 0, 0, 0);
    call("repository.createDraw",
         {{"input", {{"drawDate", today()}, {"kind", "draw"}, {"amount", 1000}, {"method", ""}, {"note", ""}}}});
    const struct {
        const char* text;  // nullptr: no setting stored
        Yen plan;
    } cases[] = {{nullptr, 0}, {"150000.9", 150000}, {"abc", 0}, {"", 0}, {"-3000", 0}};
    for (const auto& c : cases) {
        if (c.text) call("repository.setSharedSetting", {{"key", "draw_plan_monthly"}, {"value", c.text}});
        // Refreshed on each pass so the newly stored setting text is read.
        call("store.refresh");
        const json figures = call("analytics.dashboard", {{"range", "30d"}, {"metric", "netProfit"}});
        EXPECT_EQ(figures["drawRowCount"], 1) << (c.text ? c.text : "none");
        EXPECT_EQ(figures["drawSummary"]["planMonthly"], c.plan) << (c.text ? c.text : "none");
        // The plan never changes the balance: 1,400 profit - 1,000 drawn = 400 in every case.
        EXPECT_EQ(figures["drawSummary"]["balance"], 400);
    }
}

TEST(MonthlyDrawPlanTest, ReadsTheStoredTextAsWholeYenOrNoPlan) {
    const struct {
        const char* text;
        Yen plan;
    } cases[] = {
        {"300000", 300000}, {" 300000 ", 300000}, {"123456.7", 123456},
        {"1e5", 100000},    {"+50", 50},          {"", 0},
        {"abc", 0},         {"12abc", 0},         {"0", 0},
        {"-5", 0},          {"inf", 0},           {"nan", 0},
        {"1e300", 0},
    };
    for (const auto& c : cases) {
        // Only the draw_plan_monthly entry is read. Surrounding spaces, a leading + and an
        // exponent are accepted and fractions are cut, while trailing text, zero, negatives, inf,
        // nan and the out-of-range 1e300 all give 0.
        EXPECT_EQ(monthlyDrawPlan({{"draw_plan_monthly", c.text}}), c.plan) << '"' << c.text << '"';
    }
    // A settings map without the key gives 0 too.
    EXPECT_EQ(monthlyDrawPlan({}), 0);
}

// Unknown period keys and sort fields are domain errors with a fixed message, while a wrong type,
// a missing argument or an unknown granularity such as week is a shape error that names the
// argument.
TEST_F(AnalyticsCommandsTest, MalformedArgumentsAreRefusedWithTheirMessage) {
    const struct {
        const char* command;
        json args;
        std::string message;  // the whole text, or for shape errors the argument it names
    } cases[] = {
        {"analytics.periodStats", {{"period", "decade"}}, "期間の指定が不明です: decade"},
        {"analytics.resolvePeriod",
         {{"period", "custom"}, {"custom", {{"start", "2024-02-30"}}}},
         "期間の開始日が正しくありません: 2024-02-30"},
        {"analytics.expenseBreakdown",
         {{"period", "custom"}, {"custom", {{"end", "2024/03/01"}}}},
         "期間の終了日が正しくありません: 2024/03/01"},
        {"analytics.productProfitRanking", {{"period", "all"}, {"sortBy", "name"}}, "並べ替えの項目が不明です: name"},
        {"analytics.periodStats", json::object(), "`period`"},
        {"analytics.monthlySummary", {{"period", 3}}, "`period`"},
        {"analytics.resolvePeriod", {{"period", "custom"}, {"custom", "2024-01-01"}}, "`custom`"},
        {"analytics.resolvePeriod", {{"period", "custom"}, {"custom", {{"start", 20240101}}}}, "`start`"},
        {"analytics.timeSeries", {{"period", "all"}, {"granularity", "week"}}, "`granularity`"},
        {"analytics.timeSeries", {{"period", "all"}}, "`granularity`"},
        {"analytics.timeSeries", {{"period", "all"}, {"granularity", "day"}, {"productId", "1"}}, "`productId`"},
        {"analytics.productDetailMetrics", {{"productId", 1.5}}, "`productId`"},
        {"analytics.dashboard", {{"range", "2w"}, {"metric", "netProfit"}}, "期間の指定が不明です: 2w"},
        {"analytics.dashboard", {{"range", "30d"}, {"metric", "name"}}, "並べ替えの項目が不明です: name"},
        {"analytics.dashboard", {{"metric", "netProfit"}}, "`range`"},
        {"analytics.productProfitRanking",
         {{"period", "all"}, {"sortBy", "revenue"}, {"ascending", "yes"}},
         "`ascending`"},
    };
    for (const auto& c : cases) {
        const std::string error = failure(c.command, c.args);
        // A shape error must name both the argument and the command it came from; a domain error
        // must match its whole text.
        if (c.message.starts_with("`")) {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.command << " " << c.args.dump() << ": " << error;
            EXPECT_NE(error.find(c.command), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, c.message) << c.command << " " << c.args.dump();
        }
    }
}

}  // namespace
}  // namespace velmora::api
