/*
 * Tests DataStore, which loads the repository's lists into one StoreData, keeps a status (version,
 * loaded, loading, error) and reports each change through a callback. The fixture builds a store
 * over the test repository with fakeUnitCost, so unit-cost expectations can be read as plain sums,
 * and it records every StoreChange it receives. The tests drive the store through refresh,
 * refreshAhead and the partial refreshes. They count the connection's selects to see whether a
 * read happened, and set failOn to make reads whose text holds it fail. Loaded orders and sale
 * lines are compared with direct SQL reads, and the last tests check snapshot and changesSince,
 * the JSON handed to mirrors.
 */
#include "core/data/data_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <random>

#include "order_figures_checks.h"
#include "repository_fixture.h"

namespace velmora::data {
namespace {

using nlohmann::json;
using testing::orderInput;
using testing::productInput;

// A stand-in for the unit-cost calculation that shows what it was given: the cost items' sum,
// plus 1000 per lot for "both", plus 1 per lot cost line.
Yen fakeUnitCost(std::string_view method, std::span<const CostItem> items, std::span<const ProductionBatch> lots) {
    Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    // With two lots the method "both" adds 2000; any other method adds nothing per lot.
    if (method == "both") sum += 1000 * static_cast<Yen>(lots.size());
    // A lot with cost lines x and y adds 2, so product A in the first test gets 500 + 800 + 1000 +
    // 2.
    for (const auto& lot : lots) sum += static_cast<Yen>(lot.costItems.size());
    return sum;
}

// Fixture whose store_ reports each change into changes_ and then to onChange_ when one is set, so
// a test can act from inside a notification.
class DataStoreTest : public testing::RepositoryTest {
protected:
    DataStore store_{repo_, fakeUnitCost, [this](const StoreChange& change) {
                         changes_.push_back(change);
                         // onChange_ runs after the push, so changes_ already holds the change
                         // being handled.
                         if (onChange_) onChange_(change);
                     }};
    std::vector<StoreChange> changes_;
    std::function<void(const StoreChange&)> onChange_;
};

// One refresh over a database holding a row of every kind, checked list by list and then through
// the two notifications.
TEST_F(DataStoreTest, AFullRefreshLoadsEveryListAndMarksTheStoreLoaded) {
    const Id a = repo_.createProduct(productInput("A", "both"));
    const Id b = repo_.createProduct(productInput("B"));
    repo_.replaceCostItems(a, data::testing::costLines({{"生地", 500}, {"縫製", 800}}));
    repo_.createBatch(data::testing::lot(a, "L1", 10, "", {{"x", 1}, {"y", 2}}));
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    repo_.createDraw(data::testing::draw("2025-01-25", "draw", 1000, "", ""));
    repo_.setSharedSetting("draw_plan_monthly", "200000");
    repo_.insertBackupRecord({"a.db", "/a.db", "db", 1});
    repo_.createInventoryEntry(data::testing::entry(a, "2025-01-01", "in", 5, ""));

    // A single refresh reads every list and raises status.version from 0 to 1.
    store_.refresh();
    const auto& status = store_.status();
    EXPECT_EQ(status.version, 1);
    EXPECT_TRUE(status.loaded);
    EXPECT_FALSE(status.loading);
    EXPECT_EQ(status.error, std::nullopt);

    const StoreData& data = store_.data();
    ASSERT_EQ(data.products.size(), 2u);
    EXPECT_EQ(data.costItemsByProduct.at(a).size(), 2u);
    // A product with no cost items or lots still gets an empty entry, so at() finds it instead of
    // throwing.
    EXPECT_TRUE(data.costItemsByProduct.at(b).empty());
    EXPECT_EQ(data.batchesByProduct.at(a).size(), 1u);
    EXPECT_TRUE(data.batchesByProduct.at(b).empty());
    // 500 + 800 from the cost items, 1000 for A's one lot under "both", and 2 for L1's two cost
    // lines.
    EXPECT_EQ(data.unitCosts.at(a), 500 + 800 + 1000 + 2);
    // B has no cost items and no lots, so every term of fakeUnitCost is zero.
    EXPECT_EQ(data.unitCosts.at(b), 0);
    EXPECT_EQ(data.orders.size(), 1u);
    EXPECT_EQ(data.orders.saleLines().size(), 1u);
    // Nineteen categories are loaded although the test creates none.
    EXPECT_EQ(data.categories.size(), 19u);
    EXPECT_EQ(data.draws.size(), 1u);
    EXPECT_EQ(data.inventoryEntries.size(), 1u);
    EXPECT_EQ(data.sharedSettings.at("draw_plan_monthly"), "200000");
    EXPECT_EQ(data.backups.size(), 1u);
    // soldByProduct sums quantities, so the one line of quantity 2 gives 2.
    EXPECT_EQ(data.soldByProduct.at(a), 2);

    // Two notifications: the first as loading starts, naming no fields; the last when done, naming
    // all 13 data fields.
    ASSERT_EQ(changes_.size(), 2u);
    EXPECT_TRUE(changes_[0].status.loading);
    EXPECT_TRUE(changes_[0].fields.empty());
    EXPECT_EQ(changes_[1].status.version, 1);
    EXPECT_EQ(changes_[1].fields.size(), 13u) << "every data field";
}

// loadProductCosts reads cost items and lots for all products at once, and must match the
// one-product reads.
TEST_F(DataStoreTest, GroupedLoadingGivesWhatThePerProductReadsGive) {
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    const Id archived = repo_.createProduct(productInput("C"));
    // C is archived so that its cost item and lot must be left out of the grouped maps.
    run("UPDATE products SET archived_at = 'x' WHERE id = ?", {archived});
    // Ids and sort_order are given out of step with insertion, so the grouped read must order each
    // product's items the way listCostItems does.
    run("INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) VALUES "
        "(5, ?, 'a2', 1, 1), (4, ?, 'a1', 1, 0), (3, ?, 'b1', 1, 0), (2, ?, 'a3', 1, 1), (1, ?, 'c', 1, 0)",
        {a, a, b, a, archived});
    repo_.createBatch(data::testing::lot(b, "L2", 1, "", {{"p", 1}, {"q", 2}}));
    repo_.createBatch(data::testing::lot(a, "L1", 1, "", {{"r", 3}}));
    // L3 has no cost lines, so an empty lot is compared too.
    repo_.createBatch(data::testing::lot(b, "L3", 1, "", {}));
    repo_.createBatch(data::testing::lot(archived, "L4", 1, "", {{"s", 1}}));

    const ProductCosts costs = loadProductCosts(repo_, fakeUnitCost);
    // Only the two listed products get entries in each of the three maps.
    ASSERT_EQ(costs.costItemsByProduct.size(), 2u) << "listed products only";
    EXPECT_EQ(costs.batchesByProduct.size(), 2u);
    EXPECT_EQ(costs.unitCosts.size(), 2u);
    for (const Id id : {a, b}) {
        // Comparing as JSON checks every field and the order of the lists, not just their sizes.
        EXPECT_EQ(json(costs.costItemsByProduct.at(id)), json(repo_.listCostItems(id))) << id;
        EXPECT_EQ(json(costs.batchesByProduct.at(id)), json(repo_.listBatches(id))) << id;
    }
}

// A refresh asked for from inside the loading notification must return without reading or raising
// the version.
TEST_F(DataStoreTest, ARefreshAskedForWhileOneRunsReadsNothing) {
    int nestedReads = -1;
    // Only the first notification has loading set; the nested refresh is asked for there.
    onChange_ = [&](const StoreChange& change) {
        if (!change.status.loading) return;
        const int before = connection_->selects;
        store_.refresh();
        // Selects counted around the nested call; zero means it returned at once.
        nestedReads = connection_->selects - before;
    };
    store_.refresh();
    EXPECT_EQ(nestedReads, 0);
    EXPECT_EQ(store_.status().version, 1) << "raised once";
    // Still two notifications, so the nested call raised none of its own.
    EXPECT_EQ(changes_.size(), 2u);

    // With the hook gone, a refresh after the first one finished runs normally.
    onChange_ = nullptr;
    store_.refresh();
    EXPECT_EQ(store_.status().version, 2) << "one after the other both run";
}

// refreshAhead loads in advance; the next refresh takes that result only if nothing could have
// changed the database since.
TEST_F(DataStoreTest, TheRefreshAfterAReadAheadKeepsWhatWasReadOnlyWhileTheDatabaseIsUnchanged) {
    const Id a = repo_.createProduct(productInput("A"));
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    // Each case does something between refreshAhead and refresh; readsAgain says whether refresh
    // must go back to the database.
    const struct {
        const char* what;
        std::function<void(DataStore&)> between;
        bool readsAgain;
    } cases[] = {
        {"nothing", [](DataStore&) {}, false},
        {"a product created", [this](DataStore&) { repo_.createProduct(productInput("B")); }, true},
        {"an order created",
         [this, a](DataStore&) {
             repo_.createOrder(
                 orderInput("#2", "2025-01-02", {{.productId = a, .variant = "", .quantity = 1, .unitPrice = 1000}}));
         },
         true},
        {"a statement run", [this](DataStore&) { database_.exec("UPDATE products SET name = 'C'"); }, true},
        {"the connection handed out", [this](DataStore&) { database_.getDb(); }, true},
        {"the connection reopened", [this](DataStore&) { database_.resetDbConnection(); }, true},
        {"a failed partial refresh",
         [this](DataStore& store) {
             connection_->failOn = "FROM backups";
             store.refreshBackups();
             connection_->failOn.clear();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate store per case, with no callback, so store_ and changes_ are left alone.
        DataStore store(repo_, fakeUnitCost);
        store.refreshAhead();
        ASSERT_TRUE(store.status().loaded);
        c.between(store);
        const int before = connection_->selects;
        store.refresh();
        // Any select during refresh means the read-ahead result was dropped and read again.
        EXPECT_EQ(connection_->selects > before, c.readsAgain);
        // Taking the read-ahead over keeps version 1; reading again raises it to 2.
        EXPECT_EQ(store.status().version, c.readsAgain ? 2 : 1);
        EXPECT_EQ(store.status().error, std::nullopt);
        // A store loaded from scratch gives the figures the reused or reread data must equal.
        DataStore fresh(repo_, fakeUnitCost);
        fresh.refresh();
        EXPECT_EQ(store.snapshot({"products", "unitCosts", "soldByProduct", "backups"}),
                  fresh.snapshot({"products", "unitCosts", "soldByProduct", "backups"}));
        EXPECT_EQ(store.data().orders.size(), fresh.data().orders.size());

        // The read-ahead result is used at most once; a second refresh always reads.
        const int second = connection_->selects;
        store.refresh();
        EXPECT_GT(connection_->selects, second) << "only the first refresh keeps what was read ahead";
    }
}

// A read-ahead that fails must not leave half-read data for refresh to take over.
TEST_F(DataStoreTest, AFailedReadAheadLeavesTheNextRefreshToRead) {
    repo_.createProduct(productInput("A"));
    // Failing the draws read fails the whole read-ahead, and the store keeps the database's
    // message.
    connection_->failOn = "FROM draws";
    store_.refreshAhead();
    EXPECT_FALSE(store_.status().loaded);
    EXPECT_EQ(store_.status().error, std::optional<std::string>("disk I/O error"));

    connection_->failOn.clear();
    // This refresh reads anew and clears the error.
    store_.refresh();
    EXPECT_TRUE(store_.status().loaded);
    EXPECT_EQ(store_.status().error, std::nullopt);
    EXPECT_EQ(store_.data().products.size(), 1u);
}

// A failed first load leaves version 0, no data and loading cleared; a failed later load keeps
// what was loaded.
TEST_F(DataStoreTest, AFailingFirstRefreshKeepsTheStoreUnloadedWithTheMessage) {
    connection_->failOn = "FROM draws";
    store_.refresh();
    EXPECT_FALSE(store_.status().loaded);
    EXPECT_FALSE(store_.status().loading);
    // A failed load does not raise the version.
    EXPECT_EQ(store_.status().version, 0);
    EXPECT_EQ(store_.status().error, std::optional<std::string>("disk I/O error"));
    EXPECT_TRUE(store_.data().products.empty());

    connection_->failOn.clear();
    store_.refresh();
    EXPECT_TRUE(store_.status().loaded);
    EXPECT_EQ(store_.status().error, std::nullopt) << "a full refresh clears the error as it starts";

    // A full refresh failing after a success keeps loaded set, version 1 and the old data, and
    // records the error.
    connection_->failOn = "FROM products";
    store_.refresh();
    EXPECT_TRUE(store_.status().loaded) << "never set back";
    EXPECT_EQ(store_.status().version, 1);
    EXPECT_EQ(store_.status().error, std::optional<std::string>("disk I/O error"));
}

// When the failure has no message, each action stores its own text instead.
TEST_F(DataStoreTest, AFailureWithoutAMessageStoresTheActionsText) {
    const struct {
        // A pointer to the DataStore member to call, so one loop runs every action.
        void (DataStore::*action)();
        const char* failingRead;
        const char* text;
    } cases[] = {
        {&DataStore::refresh, "FROM orders", "データの読み込みに失敗しました"},
        {&DataStore::refreshProducts, "FROM products", "商品データの読み込みに失敗しました"},
        {&DataStore::refreshSales, "FROM order_items", "売上データの読み込みに失敗しました"},
        {&DataStore::refreshExpenses, "FROM expense_categories", "経費データの読み込みに失敗しました"},
        {&DataStore::refreshInventory, "FROM inventory_entries", "在庫データの読み込みに失敗しました"},
        {&DataStore::refreshBackups, "FROM backups", "バックアップ情報の読み込みに失敗しました"},
        {&DataStore::refreshDraws, "FROM draws", "ねん出データの読み込みに失敗しました"},
    };
    // Rows written, so that every partial refresh has rows to read.
    const Id product = repo_.createProduct(productInput("A"));
    // One order, one inventory entry and one draw, so the sales, inventory and draws reads all
    // run.
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 100}}));
    repo_.createInventoryEntry(data::testing::entry(product, "2025-01-01", "in", 1, ""));
    repo_.createDraw(data::testing::draw("2025-01-01", "draw", 1, "", ""));
    // An empty failure message makes the store fall back to the action's text in each case.
    connection_->failure = "";
    // The store never loads in this loop, so every case must leave the version at 0.
    for (const auto& c : cases) {
        connection_->failOn = c.failingRead;
        (store_.*c.action)();
        // Each action's error replaces the one left by the case before.
        EXPECT_EQ(store_.status().error, std::optional<std::string>(c.text)) << c.failingRead;
        EXPECT_EQ(store_.status().version, 0);
    }
}

// Every partial refresh raises the version by one except refreshBackups, which raises nothing.
TEST_F(DataStoreTest, PartialRefreshesRaiseTheVersionButTheBackupsDoNot) {
    store_.refresh();
    const struct {
        void (DataStore::*action)();
        std::int64_t raise;
    } cases[] = {{&DataStore::refreshProducts, 1},         {&DataStore::refreshSales, 1},
                 {&DataStore::refreshProductsAndSales, 1}, {&DataStore::refreshExpenses, 1},
                 {&DataStore::refreshInventory, 1},        {&DataStore::refreshDraws, 1},
                 {&DataStore::refreshBackups, 0}};
    // Each case is measured against the version left by the one before.
    for (const auto& c : cases) {
        const auto before = store_.status().version;
        (store_.*c.action)();
        EXPECT_EQ(store_.status().version, before + c.raise);
    }
    // A backup written after the loop gives the backups refresh something new to take.
    repo_.insertBackupRecord({"a.db", "/a.db", "db", 1});
    changes_.clear();
    store_.refreshBackups();
    EXPECT_EQ(store_.data().backups.size(), 1u);
    ASSERT_EQ(changes_.size(), 1u);
    // Even without raising the version, refreshBackups notifies, naming only its own field.
    EXPECT_EQ(changes_[0].fields, std::vector<std::string>{"backups"});
}

// A failing partial refresh keeps the data it had and sets the error; success later does not clear
// it.
TEST_F(DataStoreTest, AFailedPartialRefreshChangesOnlyTheErrorWhichStaysUntilCleared) {
    const Id a = repo_.createProduct(productInput("A"));
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    store_.refresh();
    repo_.createOrder(
        orderInput("#2", "2025-01-02", {{.productId = a, .variant = "", .quantity = 1, .unitPrice = 1000}}));

    // The orders read succeeds and the lines read fails, so the new orders must be thrown away.
    connection_->failOn = "FROM order_items";
    store_.refreshSales();
    EXPECT_EQ(store_.status().error, std::optional<std::string>("disk I/O error"));
    EXPECT_EQ(store_.data().orders.size(), 1u) << "the orders read before the failure are not kept";
    // The failed refresh leaves version 1 and loaded as they were.
    EXPECT_EQ(store_.status().version, 1);
    EXPECT_TRUE(store_.status().loaded);

    connection_->failOn.clear();
    store_.refreshSales();
    EXPECT_EQ(store_.data().orders.size(), 2u);
    // A successful partial refresh keeps the earlier error; clearError removes it.
    EXPECT_EQ(store_.status().error, std::optional<std::string>("disk I/O error"));
    store_.clearError();
    EXPECT_EQ(store_.status().error, std::nullopt);
    // Version 2 comes from the successful refreshSales; clearError does not raise it.
    EXPECT_EQ(store_.status().version, 2);
}

// Only paid and pending orders count toward soldByProduct.
TEST_F(DataStoreTest, CancelledAndRefundedOrdersSellNothing) {
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    const Id c = repo_.createProduct(productInput("C"));
    repo_.createOrder(orderInput("#1", "2025-01-01",
                                 {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000},
                                  {.productId = b, .variant = "", .quantity = 1, .unitPrice = 1000}},
                                 "paid"));
    repo_.createOrder(
        orderInput("#2", "2025-01-02", {{.productId = a, .variant = "", .quantity = 3, .unitPrice = 1000}}, "pending"));
    repo_.createOrder(orderInput("#3", "2025-01-03",
                                 {{.productId = a, .variant = "", .quantity = 7, .unitPrice = 1000}}, "cancelled"));
    repo_.createOrder(orderInput("#4", "2025-01-04",
                                 {{.productId = c, .variant = "", .quantity = 5, .unitPrice = 1000}}, "refunded"));
    store_.refresh();
    // A gets 2 + 3 and B gets 1; A's cancelled 7 and C's refunded 5 are left out, so C has no
    // entry at all.
    EXPECT_EQ(store_.data().soldByProduct, (SoldByProduct{{a, 5}, {b, 1}}));

    // A products refresh recomputes from the orders already held.
    repo_.createOrder(
        orderInput("#5", "2025-01-05", {{.productId = c, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    // refreshProducts recounts from the orders already held, which do not include #5.
    store_.refreshProducts();
    EXPECT_EQ(store_.data().soldByProduct, (SoldByProduct{{a, 5}, {b, 1}}));
    store_.refreshSales();
    // refreshSales reads #5, so C now has its one sold unit.
    EXPECT_EQ(store_.data().soldByProduct, (SoldByProduct{{a, 5}, {b, 1}, {c, 1}}));
}

// The analytics' figures of the orders held match those derived anew from the records after
// every kind of refresh, also after one that failed.
TEST_F(DataStoreTest, OrderFiguresFollowTheOrdersThroughEveryRefresh) {
    // Checks the held orders' count and that their figures equal those of a list rebuilt from
    // copies of the same orders.
    const auto expectFreshFigures = [this](std::size_t orderCount, const char* after) {
        const OrderList& held = store_.data().orders;
        // Building a new OrderList derives its figures afresh, which expectSameFigures compares
        // with the held list's.
        const OrderList derived(std::vector<Order>(held.begin(), held.end()));
        EXPECT_EQ(held.size(), orderCount) << after;
        testing::expectSameFigures(held, derived, after);
    };
    const Id a = repo_.createProduct(productInput("A"));
    const Id b = repo_.createProduct(productInput("B"));
    auto discounted = orderInput("#1", "2025-01-01",
                                 {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000},
                                  {.productId = b, .variant = "", .quantity = 1, .unitPrice = 999}});
    // 301 over subtotals of 2000 and 999 does not split evenly, yet the two shares must still add
    // up to exactly 301.
    discounted.discount = 301;
    discounted.paymentFee = 107;
    repo_.createOrder(discounted);
    store_.refresh();
    expectFreshFigures(1, "a full refresh");
    ASSERT_EQ(store_.data().orders.lineFigures().size(), 2u);
    EXPECT_EQ(store_.data().orders.lineFigures()[0].discountShare + store_.data().orders.lineFigures()[1].discountShare,
              301);

    repo_.createOrder(orderInput("#2", "2025-01-02", {{.productId = b, .variant = "", .quantity = 3, .unitPrice = 500}},
                                 "cancelled"));
    store_.refreshSales();
    expectFreshFigures(2, "a sales refresh");

    repo_.createOrder(
        orderInput("#3", "2025-01-03", {{.productId = a, .variant = "", .quantity = 1, .unitPrice = 500}}));
    store_.refreshProducts();
    store_.refreshExpenses();
    // #3 is in the database, but neither of these refreshes reads orders, so two are still held.
    expectFreshFigures(2, "refreshes that leave the orders");

    connection_->failOn = "FROM order_items";
    store_.refreshSales();
    // The failed sales refresh leaves the held orders and their figures as they were.
    expectFreshFigures(2, "a failed sales refresh");
    connection_->failOn.clear();
    store_.refresh();
    // The full refresh reads #3, giving three orders.
    expectFreshFigures(3, "a second full refresh");
}

// The load reads each order and line once and derives the sale lines from them: the lines the
// sales view joins, in its order (date, then line id), with every order field; the order's
// discount, shipping income and fee, which the view repeats on each line, split so that an
// order's lines add up to them, each share within a yen of its exact proportion.
TEST_F(DataStoreTest, TheSaleLinesDerivedAtLoadAreTheSalesViewsLinesWithTheirShares) {
    const Id products[] = {repo_.createProduct(productInput("A")), repo_.createProduct(productInput("B")),
                           repo_.createProduct(productInput("C"))};
    const char* statuses[] = {"paid", "pending", "refunded", "cancelled"};
    std::vector<Id> orders;
    // Sixty orders cycling through the statuses, with one to four lines each (n % 4 + 1).
    for (int n = 0; n < 60; ++n) {
        std::vector<OrderItem> items;
        for (int line = 0; line <= n % 4; ++line) {
            items.push_back({.productId = products[(n + line) % 3],
                             .variant = "",
                             .quantity = 1 + (n * 7 + line) % 5,
                             .unitPrice = (n % 9 == 0) ? 0 : 100 + 37 * ((n + line) % 11)});
        }
        // Few dates, so that many orders share one.
        auto input =
            orderInput("#" + std::to_string(n), "2025-0" + std::to_string(1 + n % 4) + "-0" + std::to_string(1 + n % 3),
                       items, statuses[n % 4]);
        input.channel = n % 2 ? "Instagram" : "手売り";
        input.customerName = "顧客" + std::to_string(n);
        input.paymentMethod = "card";
        input.memo = "メモ" + std::to_string(n);
        // The whole amounts vary with n, and some are 0 so that zero splits are covered.
        input.discount = (n * 131) % 500;
        input.shippingIncome = (n * 71) % 900;
        input.paymentFee = (n * 29) % 301;
        orders.push_back(repo_.createOrder(input));
    }
    // Orders edited later get new lines with ids above those of their date's other orders.
    for (int n = 0; n < 60; n += 7) {
        auto input = orderInput("#" + std::to_string(n), "2025-02-02",
                                {{.productId = products[n % 3], .variant = "", .quantity = 3, .unitPrice = 999},
                                 {.productId = products[0], .variant = "", .quantity = 1, .unitPrice = 1}});
        input.discount = 77;
        input.paymentFee = 5;
        repo_.updateOrder(orders[static_cast<std::size_t>(n)], input);
    }
    store_.refresh();

    auto view = repo_.listSaleLines();  // newest first, each line with its order's whole amounts
    // Reversed to oldest first, the order in which the derived lines are listed.
    std::reverse(view.begin(), view.end());
    const auto derived = testing::saleLinesOf(store_.data().orders);
    ASSERT_EQ(derived.size(), view.size());
    // summed adds up each order's three shares; subtotalOf is each order's subtotal over its view
    // lines.
    std::map<Id, std::array<Yen, 3>> summed;
    std::map<Id, Yen> subtotalOf;
    for (const auto& line : view) subtotalOf[line.orderId] += line.lineSubtotal;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const SaleLine& got = derived[i];
        SaleLine want = view[i];
        const std::string where = "line " + std::to_string(i);
        const Yen subtotals = subtotalOf[want.orderId];
        const std::pair<Yen, Yen> shares[] = {{got.orderDiscount, want.orderDiscount},
                                              {got.shippingIncome, want.shippingIncome},
                                              {got.paymentFee, want.paymentFee}};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [share, whole] = shares[k];
            summed[want.orderId][k] += share;
            if (subtotals > 0) {
                // Example: whole 301, line subtotal 2000, order subtotal 2999 gives floor 200, so
                // the share must be 200 or 201.
                const Yen exactFloor = whole * want.lineSubtotal / subtotals;
                EXPECT_GE(share, exactFloor) << where;
                EXPECT_LE(share, exactFloor + 1) << where;
            }
        }
        // With the shares copied over, every other field must equal the view's line.
        want.orderDiscount = got.orderDiscount;
        want.shippingIncome = got.shippingIncome;
        want.paymentFee = got.paymentFee;
        EXPECT_EQ(json(got), json(want)) << where;
    }
    for (const auto& order : store_.data().orders) {
        const std::array<Yen, 3> whole{order.discount, order.shippingIncome, order.paymentFee};
        // Each order's shares add up to its whole discount, shipping income and fee.
        EXPECT_EQ(summed[order.id], whole) << order.orderNumber;
    }
    // And the orders are those of the two plain reads.
    const auto plainOrders = rows("SELECT id FROM orders ORDER BY order_date DESC, id DESC");
    // The held orders come newest date first, and within a date by descending id.
    ASSERT_EQ(plainOrders.size(), store_.data().orders.size());
    std::size_t k = 0;
    for (const auto& order : store_.data().orders) {
        // Each order's items are its order_items rows in id order, with quantity and price as
        // stored.
        EXPECT_EQ(order.id, plainOrders[k++]["id"].get<Id>());
        const auto lines =
            rows("SELECT id, quantity, unit_price FROM order_items WHERE order_id = ? ORDER BY id", {order.id});
        ASSERT_EQ(order.items.size(), lines.size()) << order.orderNumber;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(order.items[i].id, lines[i]["id"].get<Id>());
            EXPECT_EQ(order.items[i].quantity, lines[i]["quantity"].get<std::int64_t>());
            EXPECT_EQ(order.items[i].unitPrice, lines[i]["unit_price"].get<Yen>());
        }
    }
}

// A column's snake_case name as the records' camelCase wire key.
std::string wireKey(const std::string& column) {
    // Example: "unit_price" becomes "unitPrice"; an underscore at the very end is kept.
    std::string key;
    for (std::size_t i = 0; i < column.size(); ++i) {
        // The i + 1 check keeps a final underscore as it is instead of reading past the end.
        if (column[i] == '_' && i + 1 < column.size()) {
            // ++i moves onto the letter after the underscore, so the underscore itself is not
            // copied.
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(column[++i])));
        } else {
            key += column[i];
        }
    }
    return key;
}

// The row's columns under their wire keys, leaving out those the record does not hold.
json asRecord(const json& row, const json& like) {
    // like is a default record's JSON; only its keys matter, to decide which columns to keep.
    json record = json::object();
    for (const auto& [column, value] : row.items()) {
        // Columns the record type lacks, such as order_id on a line, are dropped.
        if (like.contains(wireKey(column))) record[wireKey(column)] = value;
    }
    return record;
}

// A shop made as the import makes one, then edited: orders in every status over a few weeks
// (so that many share a date, and a few with dates that are not plain), one to four lines each, texts empty, short and
// long (a long one lives outside the string itself), some orders written again (their new lines take ids above every
// other order's), some deleted, and lines written apart from their order's other lines. The loaded store holds what the
// two tables read on their own hold, field by field, and its sale lines are the sales view's, with the order's amounts
// split over its lines.
TEST_F(DataStoreTest, StoreAfterLoadEqualsTheTwoReadPathFieldByFieldOnTheGeneratedShop) {
    // A fixed seed gives the same shop on every run, so a failure can be repeated.
    std::mt19937 random(20251215);
    // pick(n) gives a number from 0 to n - 1.
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<Product> products;
    // Forty products with ids 1 to 40 set here, so the generated lines can refer to them by id.
    for (Id p = 1; p <= 40; ++p) {
        products.push_back(productInput("商品" + std::to_string(p)));
        products.back().id = p;
    }
    const char* statuses[] = {"paid", "pending", "refunded", "cancelled"};
    const char* texts[] = {"", "card", "Instagram", "とても長いお客様のお名前とご住所のメモ書き"};
    const auto generatedOrder = [&](int n) {
        std::vector<OrderItem> items;
        // The loop counts down from pick(4) to 0, giving one to four lines.
        for (int line = pick(4); line >= 0; --line) {
            items.push_back({.productId = 1 + pick(40),
                             .variant = texts[pick(4)],
                             .quantity = 1 + pick(5),
                             .unitPrice = pick(10) == 0 ? 0 : 100 + pick(20000)});
        }
        // One date in ten is not a plain date: it sorts among the others by its text.
        const char* odd[] = {"2025-03-15T09:00", "2025/03/20", "2025-3-9"};
        // The odd dates are mixed in so that ordering by date text is tested on them too.
        const std::string date = pick(10) == 0 ? odd[pick(3)] : "2025-03-" + std::to_string(10 + pick(20));
        auto input = orderInput("#" + std::to_string(n), date, items, statuses[pick(4)]);
        input.channel = texts[pick(4)];
        input.paymentMethod = texts[pick(4)];
        input.customerName = texts[pick(4)];
        input.memo = texts[pick(4)];
        // About a third of orders get no discount.
        input.discount = pick(3) == 0 ? 0 : pick(2000);
        input.shippingIncome = pick(1000);
        input.paymentFee = pick(400);
        return input;
    };
    int made = 0;
    // The callback fills one order per call and returns false to stop, after 1500 orders.
    repo_.createProductsAndOrders(products, [&](Order& input) {
        if (made == 1500) return false;
        input = generatedOrder(++made);
        return true;
    });
    const auto ids = rows("SELECT id FROM orders ORDER BY id");
    // Every seventh order is rewritten with number 5000 + k, so it gets new lines with higher ids.
    for (std::size_t k = 0; k < ids.size(); k += 7)
        repo_.updateOrder(ids[k]["id"].get<Id>(), generatedOrder(5000 + static_cast<int>(k)));
    // Every fiftieth order, starting from the fourth, is deleted.
    for (std::size_t k = 3; k < ids.size(); k += 50) repo_.deleteOrder(ids[k]["id"].get<Id>());
    // For orders whose id is a multiple of five, the first line is copied with quantity 2 and
    // price 300; the new ids count up from the current maximum in descending order_id, so these
    // lines sit apart from their order's other lines.
    run("INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) SELECT (SELECT max(id) FROM "
        "order_items) + row_number() OVER (ORDER BY order_id DESC), order_id, product_id, 2, 300 FROM order_items "
        "WHERE id IN (SELECT min(id) FROM order_items GROUP BY order_id) AND order_id % 5 = 0");
    store_.refresh();

    const auto& orders = store_.data().orders;
    // The expected order of the held orders: newest date first, then higher id first.
    const auto orderRows = rows("SELECT * FROM orders ORDER BY order_date DESC, id DESC");
    std::map<Id, json> linesOf;
    for (const auto& row : rows("SELECT * FROM order_items ORDER BY id")) {
        // Each order's lines in id order, keyed by order id and reduced to OrderItem's keys.
        linesOf[row["order_id"].get<Id>()].push_back(asRecord(row, json(OrderItem{})));
    }
    ASSERT_EQ(orders.size(), orderRows.size());
    std::size_t k = 0;
    for (const auto& order : orders) {
        json want = asRecord(orderRows[k++], json(Order{}));
        const auto lines = linesOf.find(order.id);
        // An order with no lines must hold an empty array.
        want["items"] = lines == linesOf.end() ? json::array() : lines->second;
        ASSERT_EQ(json(order), want) << "order " << k;
    }

    // The sales view ordered by date and then line id, the order of saleLines().
    const auto view = rows("SELECT * FROM sales ORDER BY date, id");
    ASSERT_EQ(orders.saleLines().size(), view.size());
    std::map<Id, std::array<Yen, 3>> shares;
    for (std::size_t i = 0; i < view.size(); ++i) {
        // saleLines() holds entries from which saleLine builds the full line.
        const SaleLine line = orders.saleLine(orders.saleLines()[i]);
        json got = json(line);
        json want = asRecord(view[i], got);
        // The view repeats the order's whole amounts on every line, so the shares are copied in
        // and checked by their sums below.
        for (const char* share : {"orderDiscount", "shippingIncome", "paymentFee"}) want[share] = got[share];
        ASSERT_EQ(got, want) << "sale line " << i;
        auto& summed = shares[line.orderId];
        summed[0] += line.orderDiscount;
        summed[1] += line.shippingIncome;
        summed[2] += line.paymentFee;
    }
    for (const auto& order : orders) {
        // An order without lines has no sale lines, so there is nothing to sum for it.
        if (order.items.empty()) continue;
        EXPECT_EQ(shares[order.id], (std::array<Yen, 3>{order.discount, order.shippingIncome, order.paymentFee}))
            << order.orderNumber;
    }
}

// A snapshot holds the mirrored fields with product ids as text keys, and never the large lists.
TEST_F(DataStoreTest, SnapshotsHoldTheMirroredFieldsWithTextKeysAndNoBigList) {
    const Id a = repo_.createProduct(productInput("A"));
    repo_.replaceCostItems(a, data::testing::costLines({{"生地", 500}}));
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    store_.refresh();

    const json all = store_.snapshot();
    // With no names given, a snapshot holds every field that fieldNames lists.
    EXPECT_EQ(all.size(), DataStore::fieldNames().size());
    // JSON object keys must be text, so product ids appear as their decimal strings.
    const std::string key = std::to_string(a);
    EXPECT_EQ(all["costItemsByProduct"][key][0]["label"], "生地");
    // One cost item of 500 and no lots gives 500.
    EXPECT_EQ(all["unitCosts"][key], 500);
    EXPECT_EQ(all["soldByProduct"][key], 2);
    EXPECT_TRUE(all["batchesByProduct"][key].is_array());
    // The large lists are left out of a full snapshot, and asking for one by name throws.
    for (const char* big : {"orders", "saleLines", "expenses", "inventoryEntries", "draws"}) {
        EXPECT_FALSE(all.contains(big)) << big;
        EXPECT_THROW(store_.snapshot({big}), std::invalid_argument) << big;
    }
    // The status fields are part of the snapshot too.
    EXPECT_EQ(all["version"], 1);
    EXPECT_EQ(all["loaded"], true);
    EXPECT_TRUE(all["error"].is_null());

    const json some = store_.snapshot({"products", "version"});
    EXPECT_EQ(some.size(), 2u);
    EXPECT_EQ(some["products"], all["products"]);
    // An unknown field name throws rather than being skipped.
    EXPECT_THROW(store_.snapshot({"nope"}), std::invalid_argument);
}

// nlohmann::json keeps object keys sorted, so the keys come back in alphabetical order.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// changesSince gives whole fields replaced after the revision, keyed patches for the per-product
// maps, and the status.
TEST_F(DataStoreTest, ChangesSinceARevisionHoldOnlyTheFieldsReplacedSince) {
    const json first = store_.changesSince(0);  // a fresh mirror gets everything
    // Every field plus the revision.
    EXPECT_EQ(first.size(), DataStore::fieldNames().size() + 1);
    const Id a = repo_.createProduct(productInput("A"));
    store_.refresh();
    const std::uint64_t loadedAt = store_.revision();
    // The revision after the refresh is the one carried by its last notification.
    EXPECT_EQ(loadedAt, changes_.back().revision);

    store_.refreshBackups();  // leaves the version but still replaces the backups
    repo_.createOrder(
        orderInput("#1", "2025-01-01", {{.productId = a, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    store_.refreshSales();
    const json changes = store_.changesSince(loadedAt);
    // backups comes whole, soldByProduct only as a patch, and the status keys are always present,
    // all in sorted order.
    EXPECT_EQ(keysOf(changes),
              (std::vector<std::string>{"backups", "error", "loaded", "loading", "patches", "revision", "version"}));
    // Product a's one sold line of quantity 2 is the only key in the patch.
    EXPECT_EQ(changes["patches"], (json{{"soldByProduct", {{std::to_string(a), 2}}}}));
    EXPECT_EQ(changes["revision"], store_.revision());

    // A failed refresh replaces no field: only the status (with its error) comes over.
    const json none = store_.changesSince(store_.revision());
    // Five keys, the number of non-field keys listed above besides patches: error, loaded,
    // loading, revision and version.
    EXPECT_EQ(none.size(), 5u);
}

// Five products, each sold once, loaded: a write after it touches one or two of them.
class KeyedChangesTest : public DataStoreTest {
protected:
    // Product k is sold once with quantity 1 + k, on its own date, and the revision after loading
    // is kept.
    KeyedChangesTest() {
        for (int k = 0; k < 5; ++k) {
            const Id id = repo_.createProduct(productInput("P" + std::to_string(k)));
            products_.push_back(id);
            orders_.push_back(repo_.createOrder(
                orderInput("#" + std::to_string(k + 1), "2025-01-0" + std::to_string(k + 1),
                           {{.productId = id, .variant = "", .quantity = 1 + k, .unitPrice = 1000}})));
        }
        store_.refresh();
        loadedAt_ = store_.revision();
    }

    // A product's key as it appears in the JSON, as text.
    std::string key(std::size_t k) const { return std::to_string(products_[k]); }

    std::vector<Id> products_, orders_;
    // The revision that each test's changesSince call starts from.
    std::uint64_t loadedAt_ = 0;
};

TEST_F(KeyedChangesTest, ASaleSendsOnlyTheSoldFigureOfItsProduct) {
    repo_.createOrder(
        orderInput("#9", "2025-02-01", {{.productId = products_[3], .variant = "", .quantity = 2, .unitPrice = 1000}}));
    store_.refreshSales();
    const json changes = store_.changesSince(loadedAt_);
    EXPECT_FALSE(changes.contains("soldByProduct"));
    // Product 3 had sold 4; two more make 6, and only that key is sent.
    EXPECT_EQ(changes["patches"], (json{{"soldByProduct", {{key(3), 6}}}}));
}

TEST_F(KeyedChangesTest, AProductsLastCountedLineGoneRemovesItsEntry) {
    auto input =
        orderInput("#2", "2025-01-02", {{.productId = products_[1], .variant = "", .quantity = 2, .unitPrice = 1000}},
                   "cancelled");
    // Rewriting order 1 as cancelled leaves product 1 with no counted line.
    repo_.updateOrder(orders_[1], input);
    // Deleting order 4 leaves product 4 with no counted line.
    repo_.deleteOrder(orders_[4]);
    store_.refreshSales();
    const json changes = store_.changesSince(loadedAt_);
    // A null value in a patch means the key is removed.
    EXPECT_EQ(changes["patches"], (json{{"soldByProduct", {{key(1), nullptr}, {key(4), nullptr}}}}));
    EXPECT_FALSE(store_.snapshot({"soldByProduct"})["soldByProduct"].contains(key(1)));
}

TEST_F(KeyedChangesTest, AProductWriteSendsOnlyTheMapsAndKeysItChanged) {
    // Only product 2's cost items change; its batches and sales stay as they were.
    repo_.replaceCostItems(products_[2], data::testing::costLines({{"生地", 300}}));
    store_.refreshProducts();
    const json changes = store_.changesSince(loadedAt_);
    for (const char* field : {"costItemsByProduct", "batchesByProduct", "unitCosts", "soldByProduct"}) {
        EXPECT_FALSE(changes.contains(field)) << field;
    }
    // Only the maps that changed appear in patches; batches and sold figures are left out.
    EXPECT_EQ(keysOf(changes["patches"]), (std::vector<std::string>{"costItemsByProduct", "unitCosts"}));
    EXPECT_EQ(changes["patches"]["costItemsByProduct"][key(2)][0]["unitAmount"], 300);
    // One cost item of 300 and no lots gives a unit cost of 300.
    EXPECT_EQ(changes["patches"]["unitCosts"], (json{{key(2), 300}}));
}

// A full refresh after the given revision makes the store send whole maps instead of patches.
TEST_F(KeyedChangesTest, AMirrorFromBeforeTheLastFullRefreshGetsTheMapsWhole) {
    repo_.createOrder(
        orderInput("#9", "2025-02-01", {{.productId = products_[0], .variant = "", .quantity = 2, .unitPrice = 1000}}));
    store_.refreshSales();
    const std::uint64_t afterSale = store_.revision();
    repo_.createOrder(orderInput("#10", "2025-02-02",
                                 {{.productId = products_[1], .variant = "", .quantity = 1, .unitPrice = 1000}}));
    store_.refresh();

    // afterSale is older than the full refresh, so the per-key changes since it cannot be given as
    // patches.
    const json behind = store_.changesSince(afterSale);
    EXPECT_FALSE(behind.contains("patches"));
    EXPECT_EQ(behind["soldByProduct"], store_.snapshot({"soldByProduct"})["soldByProduct"]);
    // All five products have sold figures, so the whole map is sent.
    EXPECT_EQ(behind["soldByProduct"].size(), 5u);
    // A mirror this far behind gets the same map as one starting from nothing.
    EXPECT_EQ(store_.changesSince(0)["soldByProduct"], behind["soldByProduct"]);
}

}  // namespace
}  // namespace velmora::data
