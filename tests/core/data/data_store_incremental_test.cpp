// After every kind of write and the refresh its writer calls, the data store that brought in only
// what changed holds what a store loaded afresh holds, field by field.

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/api/backup_commands.h"
#include "core/backup/backups.h"
#include "core/backup/json_backup_text.h"
#include "core/data/data_store.h"
#include "order_figures_checks.h"
#include "repository_fixture.h"

namespace velmora::data {
namespace {

using nlohmann::json;
using testing::orderInput;
using testing::productInput;

// Unit cost used by both the store under test and the freshly loaded one: the cost items' unit
// amounts plus 1000 for each piece of each lot, with the method ignored. Because it reacts to
// items and lots alike, any product write changes unitCosts. Product A starts at 500 + 1000 × 10 =
// 10,500.
Yen itemsAndLots(std::string_view, std::span<const CostItem> items, std::span<const ProductionBatch> lots) {
    Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    for (const auto& lot : lots) sum += 1000 * lot.quantity;
    return sum;
}

// A map keyed by product id, in key order, so that two maps compare as JSON.
template <class Map>
json sorted(const Map& map) {
    // Copying into std::map puts the entries in key order, so two maps with the same entries
    // compare equal whatever order they iterate in.
    return json(std::map<Id, typename Map::mapped_type>(map.begin(), map.end()));
}

// Brings a mirror up to date with what changesSince hands it, as the page's mirror does: whole
// fields replace, the keyed maps' patches merge (a null removes the key).
void applyChanges(json& mirror, const json& changes) {
    // Fields other than "patches", the revision among them, replace the mirror's whole value. Each
    // map under "patches" is merged as a JSON merge patch, in which a null value deletes its key.
    for (const auto& [field, value] : changes.items()) {
        if (field == "patches") {
            for (const auto& [map, patch] : value.items()) mirror[map].merge_patch(patch);
        } else {
            mirror[field] = value;
        }
    }
}

// Declared ahead so that WriteCase can take the fixture by reference before the fixture is
// defined.
class IncrementalStoreTest;

// One kind of write and the refresh its writer calls after it.
struct WriteCase {
    // The case's label, printed by PrintTo and stripped into the test's name.
    const char* write;
    // Makes the write through the fixture's repository.
    std::function<void(IncrementalStoreTest&)> run;
    // The refresh the writer calls after that write, invoked on the store under test.
    void (DataStore::*refresh)();
};

// Lets googletest print a case by its label rather than as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.write; }

// Seeds one database with products, a lot, a category and six months of orders, expenses,
// inventory entries and draws, then loads the store in full. Each test writes through repo_,
// refreshes store_, and compares the result with a second store loaded afresh from the same
// database.
class IncrementalStoreTest : public testing::RepositoryTest, public ::testing::WithParamInterface<WriteCase> {
public:
    using RepositoryTest::repo_;  // the table of writes below works through it
    IncrementalStoreTest() {
        enforceForeignKeys();  // as the desktop connections do: deletes cascade and clear references
        // Product A gets one cost line of 500 and a lot L1 of 10 pieces; product B gets neither.
        a_ = repo_.createProduct(productInput("A"));
        b_ = repo_.createProduct(productInput("B"));
        repo_.replaceCostItems(a_, data::testing::costLines({{"生地", 500}}));
        lot_ = repo_.createBatch(data::testing::lot(a_, "L1", 10, "", {{"x", 100}}));
        category_ = repo_.createExpenseCategory(data::testing::category("撮影小物", "variable"));
        for (int k = 0; k < 6; ++k) {
            // Gives dates 2025-01-10 to 2025-06-10. The single-digit month holds only because k
            // stays below 9.
            const std::string date = "2025-0" + std::to_string(1 + k) + "-10";
            // Order #(k+1) holds k+1 of A at 1000 and one B at 500. Only #3 is cancelled, and
            // several write cases rely on that.
            orders_.push_back(
                repo_.createOrder(orderInput("#" + std::to_string(k + 1), date,
                                             {{.productId = a_, .variant = "", .quantity = 1 + k, .unitPrice = 1000},
                                              {.productId = b_, .variant = "", .quantity = 1, .unitPrice = 500}},
                                             k == 2 ? "cancelled" : "paid")));
            // Expense amounts run from 1000 to 6000, and the odd ones are in the created category.
            expenses_.push_back(repo_.createExpense(expense(date, 1000 * (k + 1), k % 2 ? category_ : 8)));
            entries_.push_back(repo_.createInventoryEntry(data::testing::entry(a_, date, "in", 10 + k, "")));
            draws_.push_back(repo_.createDraw(data::testing::draw(date, "draw", 10000, "振込", "")));
        }
        // This expense is charged to lot L1 and product A, so the lot-deletion case deletes a lot
        // that something still refers to.
        Expense charged = expense("2025-02-01", 700, 8);
        charged.batchId = lot_;
        charged.productId = a_;
        repo_.createExpense(charged);
        // Loads in full so that each test starts from a loaded store at a known version.
        store_.refresh();
    }

    static Expense expense(const std::string& date, Yen amount, Id category) {
        Expense input = testing::expenseInput(date, amount);
        input.categoryId = category;
        return input;
    }

    void expectSameAsFullReload(const std::string& label) { expectSameAsFullReload(label, store_); }
    // Builds a second store over the same database with the same unit-cost function and loads it
    // in full. It then compares every field of StoreData and the next order number, passing the
    // keyed maps through sorted().
    void expectSameAsFullReload(const std::string& label, DataStore& store) {
        Repository reader(database_);  // its own log: the store under test keeps its own
        DataStore fresh(reader, itemsAndLots);
        fresh.refresh();
        ASSERT_TRUE(fresh.status().loaded) << label;
        const StoreData& got = store.data();
        const StoreData& want = fresh.data();
        EXPECT_EQ(json(got.products), json(want.products)) << label << ": products";
        EXPECT_EQ(sorted(got.costItemsByProduct), sorted(want.costItemsByProduct)) << label << ": cost items";
        EXPECT_EQ(sorted(got.batchesByProduct), sorted(want.batchesByProduct)) << label << ": lots";
        EXPECT_EQ(sorted(got.unitCosts), sorted(want.unitCosts)) << label << ": unit costs";
        EXPECT_EQ(json(got.orders), json(want.orders)) << label << ": orders";
        // Beyond the JSON, the order figures and sale lines are compared by their own checks.
        testing::expectSameFigures(got.orders, want.orders, label + ": order figures");
        EXPECT_EQ(json(testing::saleLinesOf(got.orders)), json(testing::saleLinesOf(want.orders)))
            << label << ": sale lines";
        EXPECT_EQ(json(got.expenses), json(want.expenses)) << label << ": expenses";
        EXPECT_EQ(json(got.categories), json(want.categories)) << label << ": categories";
        EXPECT_EQ(json(got.inventoryEntries), json(want.inventoryEntries)) << label << ": inventory";
        EXPECT_EQ(json(got.draws), json(want.draws)) << label << ": draws";
        EXPECT_EQ(json(got.sharedSettings), json(want.sharedSettings)) << label << ": shared settings";
        EXPECT_EQ(json(got.backups), json(want.backups)) << label << ": backups";
        EXPECT_EQ(sorted(got.soldByProduct), sorted(want.soldByProduct)) << label << ": sold";
        EXPECT_EQ(store.nextOrderNumber(), fresh.nextOrderNumber()) << label << ": next order number";
    }

    // Ids of the seeded rows in creation order; the write cases refer to them by index.
    Id a_ = 0, b_ = 0, lot_ = 0, category_ = 0;
    std::vector<Id> orders_, expenses_, entries_, draws_;
    // As a member of the derived class, it is built after the base's repository it reads through;
    // its first load happens in the constructor body.
    DataStore store_{repo_, itemsAndLots};
};

// Each write and its refresh must raise the version by exactly one, leave no error and match a
// full reload. A mirror started from changesSince(0), then brought up to date with the changes
// since its revision, must match snapshot().
TEST_P(IncrementalStoreTest, TheWriteAndItsRefreshGiveWhatAFullReloadGives) {
    const WriteCase& c = GetParam();
    const auto version = store_.status().version;
    // changesSince(0) hands back everything, the revision included, which gives the mirror its
    // starting point.
    json mirror = store_.changesSince(0);
    c.run(*this);
    (store_.*c.refresh)();
    EXPECT_EQ(store_.status().version, version + 1);
    EXPECT_EQ(store_.status().error, std::nullopt);
    expectSameAsFullReload(c.write);
    applyChanges(mirror, store_.changesSince(mirror["revision"].get<std::uint64_t>()));
    // snapshot() carries no revision, so it is dropped before the comparison.
    mirror.erase("revision");
    EXPECT_EQ(mirror, store_.snapshot()) << c.write << ": mirror";
}

// Mirrors that pull after every write, after every second or third, or only at the end, each
// end equal to the store's snapshot, whatever the writes between their pulls (a full refresh
// among them included).
TEST_F(IncrementalStoreTest, MirrorsPullingAtAnyPaceEndEqualToTheSnapshot) {
    // The two sequences run in turn on one store, so the second starts from whatever the first
    // left.
    const std::vector<std::pair<const char*, std::vector<std::function<void()>>>> sequences{
        {"sales, one product's last line taken back, a product write",
         {[&] {
              repo_.createOrder(
                  orderInput("#20", "2025-08-01", {{.productId = b_, .variant = "", .quantity = 3, .unitPrice = 500}}));
              store_.refreshSales();
          },
          [&] {
              for (std::size_t k = 0; k < orders_.size(); ++k) {
                  // Deletes every seeded order except the cancelled #3. Product A is left with no
                  // counted sale, and product B keeps only #20's.
                  if (k != 2) repo_.deleteOrder(orders_[k]);
              }
              store_.refreshSales();
          },
          [&] {
              repo_.replaceCostItems(b_, data::testing::costLines({{"糸", 40}}));
              store_.refreshProducts();
          },
          [&] {
              repo_.createOrder(
                  orderInput("#21", "2025-08-02", {{.productId = a_, .variant = "", .quantity = 1, .unitPrice = 500}}));
              store_.refreshSales();
          }}},
        {"a lot deleted, a full refresh, sales after it",
         {[&] {
              repo_.deleteBatch(lot_);
              store_.refreshProducts();
          },
          [&] {
              repo_.createOrder(
                  orderInput("#22", "2025-09-01", {{.productId = a_, .variant = "", .quantity = 2, .unitPrice = 500}}));
              // A full refresh in the middle of the sequence; mirrors that pull across it must
              // still end equal.
              store_.refresh();
          },
          [&] {
              repo_.createBatch(data::testing::lot(b_, "L2", 4, "", {}));
              store_.refreshProducts();
          },
          [&] {
              repo_.createOrder(
                  orderInput("#23", "2025-09-02", {{.productId = b_, .variant = "", .quantity = 5, .unitPrice = 500}}));
              store_.refreshSales();
          },
          [&] { store_.refreshSales(); }}},
    };
    for (const auto& [label, steps] : sequences) {
        // Mirrors pull after every step, every second step, every third step, or, with a pace past
        // the step count, only at the end.
        const std::size_t paces[] = {1, 2, 3, steps.size() + 1};
        // Every mirror starts from the same full changes, taken before the sequence runs.
        std::vector<json> mirrors(std::size(paces), store_.changesSince(0));
        const auto pull = [&](json& mirror) {
            applyChanges(mirror, store_.changesSince(mirror["revision"].get<std::uint64_t>()));
        };
        for (std::size_t step = 0; step < steps.size(); ++step) {
            steps[step]();
            for (std::size_t m = 0; m < mirrors.size(); ++m) {
                // With pace 3 and four steps, a mirror pulls after the third step only; the final
                // pull below brings the rest.
                if ((step + 1) % paces[m] == 0) pull(mirrors[m]);
            }
        }
        // Unlike snapshot(), the mirrors keep the revision field, so it is added before comparing.
        json want = store_.snapshot();
        want["revision"] = store_.revision();
        for (std::size_t m = 0; m < mirrors.size(); ++m) {
            pull(mirrors[m]);
            EXPECT_EQ(mirrors[m], want) << label << ": pulling every " << paces[m];
        }
    }
}

// A refresh whose reads fail keeps what it was to bring in; the next one brings it.
TEST_F(IncrementalStoreTest, AFailedRefreshLeavesTheWritesForTheNext) {
    repo_.deleteOrder(orders_[0]);
    repo_.createDraw(data::testing::draw("2025-09-09", "draw", 1, "", ""));
    // Reads containing this text fail, so both partial refreshes fail and report the connection's
    // error. The deleted order and the new draw are still waiting to be brought in.
    connection_->failOn = "WHERE id IN";
    store_.refreshSales();
    store_.refreshDraws();
    EXPECT_EQ(store_.status().error, "disk I/O error");
    connection_->failOn.clear();
    // With reads working again, the same refreshes must bring in both writes as though the failed
    // attempt had never happened.
    store_.refreshSales();
    store_.refreshDraws();
    expectSameAsFullReload("after a failed refresh");
}

// An order whose figures overflow fails its refresh; its number is not counted until a refresh
// brings the order in, so it is counted once and leaves with it.
TEST_F(IncrementalStoreTest, AnOrderWhoseFiguresOverflowIsCountedOnlyOnceItIsBroughtIn) {
    const Id id = repo_.createOrder(
        orderInput("#999", "2025-07-01", {{.productId = a_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    // Its shipping is shared out by the lines' subtotals, whose product overflows.
    database_.exec("UPDATE orders SET shipping_income = 100 WHERE id = ?", {id});
    // 4,000,000,000,000 × 4,000,000,000,000 = 1.6 × 10^25, far past 2^63.
    database_.exec("UPDATE order_items SET quantity = 4000000000000, unit_price = 4000000000000 WHERE order_id = ?",
                   {id});
    store_.refreshSales();
    // The overflow surfaces as the store's error rather than as an exception out of refreshSales.
    ASSERT_TRUE(store_.status().error.has_value());
    // Cleared so that the next check sees only what the next refresh reports.
    store_.clearError();
    database_.exec("UPDATE order_items SET quantity = 1, unit_price = 1000 WHERE order_id = ?", {id});
    // The order, now with small figures, is brought in.
    store_.refreshSales();
    ASSERT_FALSE(store_.status().error.has_value());
    repo_.deleteOrder(id);
    store_.refreshSales();
    // The seeded orders end at #6. #999 was counted only while it was in the store, and it has now
    // left, so the next number is #7.
    EXPECT_EQ(store_.nextOrderNumber(), "#7");
    expectSameAsFullReload("after an order that overflowed came and went");
}

// Sales written one by one, each refreshed before the next, with changes and deletes among
// them: the store follows through many partial refreshes, not one alone.
// A partial refresh names, per dated list it read, the dates of the records that went and came;
// a full refresh names none, so a reader takes every list it replaced as replaced whole.
TEST_F(IncrementalStoreTest, ChangesNameTheDatesTheyTouched) {
    std::vector<StoreChange> changes;
    // Records every change the store announces. datesOf reads the latest change and gives
    // "(whole)" when that change has no entry for the list.
    store_.addListener([&](const StoreChange& change) { changes.push_back(change); });
    const auto datesOf = [&](const std::string& list) {
        const auto& touched = changes.back().touchedDates;
        const auto it = touched.find(list);
        if (it == touched.end()) return std::set<std::string>{"(whole)"};
        return std::set<std::string>(it->second.begin(), it->second.end());
    };
    using Dates = std::set<std::string>;

    repo_.updateOrder(orders_[0], orderInput("#1", "2025-11-30",
                                             {{.productId = a_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    repo_.deleteOrder(orders_[1]);
    repo_.createOrder(
        orderInput("#8", "2025-12-24", {{.productId = b_, .variant = "", .quantity = 1, .unitPrice = 500}}));
    store_.refreshSales();
    // Expects both the old and new dates of the moved order, the deleted order's date, and the new
    // order's date.
    EXPECT_EQ(datesOf("orders"), (Dates{"2025-01-10", "2025-11-30", "2025-02-10", "2025-12-24"}));

    Patch<Expense> moved;
    moved.set(&Expense::expenseDate, "2025-07-07");
    repo_.updateExpense(expenses_[2], moved);
    store_.refreshExpenses();
    // A moved expense names both the date it left and the date it moved to.
    EXPECT_EQ(datesOf("expenses"), (Dates{"2025-03-10", "2025-07-07"}));

    repo_.deleteDraw(draws_[3]);
    store_.refreshDraws();
    EXPECT_EQ(datesOf("draws"), (Dates{"2025-04-10"}));

    repo_.deleteInventoryEntry(entries_[4]);
    store_.refreshInventory();
    EXPECT_EQ(datesOf("inventoryEntries"), (Dates{"2025-05-10"}));

    store_.refreshSales();  // nothing written: nothing touched, and nothing whole
    // The list is present with no dates, which differs from "(whole)".
    EXPECT_EQ(datesOf("orders"), Dates{});

    store_.refresh();
    // After a full refresh no list has an entry, so a reader takes each one as replaced whole.
    for (const char* list : {"orders", "expenses", "inventoryEntries", "draws"}) {
        EXPECT_EQ(datesOf(list), Dates{"(whole)"}) << list;
    }
}

TEST_F(IncrementalStoreTest, ASeriesOfSalesEachRefreshedGivesWhatAFullReloadGives) {
    std::vector<Id> made;
    // Forty sales, each refreshed before the next. Dates fall in February or December on days 10
    // to 28, and every seventh sale is refunded.
    for (int k = 0; k < 40; ++k) {
        const std::string date = "2025-" + std::string(k % 3 ? "12" : "02") + "-" + std::to_string(10 + k % 19);
        made.push_back(repo_.createOrder(
            orderInput("#s" + std::to_string(k), date,
                       {{.productId = k % 2 ? a_ : b_, .variant = "", .quantity = 1 + k % 4, .unitPrice = 700}},
                       k % 7 ? "paid" : "refunded")));
        if (k % 5 == 4) {
            // Every fifth round rewrites the order made two rounds earlier, moving it to early
            // January with two lines.
            repo_.updateOrder(made[k - 2],
                              orderInput("#u" + std::to_string(k), "2025-01-0" + std::to_string(1 + k % 9),
                                         {{.productId = a_, .variant = "", .quantity = 2, .unitPrice = 300},
                                          {.productId = b_, .variant = "", .quantity = 1, .unitPrice = 200}}));
        }
        // Every sixth round deletes the order made three rounds earlier; at k = 35 that is the
        // order rewritten at k = 34.
        if (k % 6 == 5) repo_.deleteOrder(made[k - 3]);
        store_.refreshSales();
    }
    expectSameAsFullReload("after a series of sales");
}

// The writes of many rows at once: an import through its command, which brings in what it wrote,
// and a JSON restore, which replaces every row and reads them all again.
class BulkWriteTest : public IncrementalStoreTest {
protected:
    // Registers the backup and import commands against this fixture's repository and store, so a
    // command writes through repo_ and refreshes store_.
    BulkWriteTest() { api::registerBackupCommands(commands_, backups_, repo_, store_, platform_, {}, nullptr); }

    // Dereferences the result of find, so the name must already be registered.
    json call(const std::string& name, const json& args) { return (*commands_.find(name))(args); }

    // Applies what the store announced since `mirror` was taken and compares it with the store.
    void expectMirrorFollows(json mirror, const std::string& label) {
        // Applies everything announced since the mirror's revision in a single pull.
        applyChanges(mirror, store_.changesSince(mirror["revision"].get<std::uint64_t>()));
        json want = store_.snapshot();
        want["revision"] = store_.revision();
        EXPECT_EQ(mirror, want) << label << ": mirror";
    }

    backup::Backups backups_{database_, repo_, store_, platform_,
                             [] { return std::chrono::system_clock::time_point(); }};
    api::CommandRegistry commands_;
};

TEST_F(BulkWriteTest, AnImportBringsInWhatItWroteAndNothingElse) {
    Product linen = productInput("リネンシャツ");
    linen.sku = "LINEN-M";
    const Id linenId = repo_.createProduct(linen);
    Product hat = productInput("帽子");
    hat.sku = "HAT";
    const Id hatId = repo_.createProduct(hat);
    repo_.createOrder(orderInput("#IMPORT-2025-01-05-HAT", "2025-01-05",
                                 {{.productId = hatId, .variant = "", .quantity = 2, .unitPrice = 3000}}, "refunded"));
    repo_.createOrder(orderInput("#40", "2025-05-10",
                                 {{.productId = linenId, .variant = "", .quantity = 1, .unitPrice = 3000},
                                  {.productId = a_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
    // Brings the new products and orders in before the mirror and the version are taken, so what
    // follows measures the import alone.
    store_.refreshProducts();
    store_.refreshSales();
    const json mirror = store_.changesSince(0);
    const auto version = store_.status().version;
    // The revision before the import, used to read the import's changes on their own.
    const auto loadedAt = store_.revision();

    platform_.setMockFile(
        "/mock/in/orders.csv",
        "Name,Created at,Financial Status,Lineitem sku,Lineitem quantity,Lineitem price,Discount Amount,Shipping Rate\n"
        "#1001,2025-05-10,paid,linen-m,2,3000,100,500\n"  // a date other orders have; the SKU in another case
        "#1001,2025-05-10,paid,NEW-1,1,1200,100,500\n"    // a SKU no product has
        ",2026-02-01,paid,NEW-1,3,1200,0,0\n"             // newer than every order, numbered by the import
        "#1002,2024-01-01,paid,,1,800,0,0\n"              // older than every order, without a SKU
        "#1003,2025-03-10,refunded,LINEN-M,5,3000,0,0\n"  // left out
        "#9000,2025-06-01,paid,new-1,1,1200,0,0\n");      // the largest number
    // With the full read of the lines failing, an import that re-read every line would report an
    // error. A clear status shows it read only what it wrote.
    connection_->failOn = "FROM order_items ORDER BY";    // the full read of the lines
    const json answer = call("import.shopifyFile", {{"path", "/mock/in/orders.csv"}});
    connection_->failOn.clear();
    // Four orders: #1001 with its two lines, the unnumbered one, #1002 and #9000. #1003 is left
    // out.
    EXPECT_EQ(answer["orders"], 4);
    EXPECT_EQ(answer["products"], 2);
    EXPECT_EQ(store_.status().error, std::nullopt);
    EXPECT_EQ(store_.status().version, version + 1);
    expectSameAsFullReload("after an import");
    // The largest number imported is #9000, so the next is #9001.
    EXPECT_EQ(store_.nextOrderNumber(), "#9001");

    // The keyed maps come as patches of the keys the import changed: the two new products and the
    // sold figure of the one it sold again.
    const json changes = store_.changesSince(loadedAt);
    for (const char* field : {"costItemsByProduct", "batchesByProduct", "unitCosts", "soldByProduct"}) {
        // None of these maps is sent whole.
        EXPECT_FALSE(changes.contains(field)) << field;
    }
    EXPECT_EQ(changes["patches"]["unitCosts"].size(), 2u);
    EXPECT_EQ(changes["patches"]["soldByProduct"].size(), 3u);
    // Linen's 1 from #40 plus the import's 2 makes 3; #1003 adds nothing.
    EXPECT_EQ(changes["patches"]["soldByProduct"][std::to_string(linenId)], 3);
    expectMirrorFollows(mirror, "after an import");
}

// A store that has loaded nothing yet has nothing to add an import's rows to: it loads everything.
TEST_F(BulkWriteTest, TheImportsRefreshBeforeAnyFullLoadLoadsEverything) {
    DataStore unloaded(repo_, itemsAndLots);
    repo_.createOrder(
        orderInput("#50", "2025-07-01", {{.productId = b_, .variant = "", .quantity = 1, .unitPrice = 500}}));
    // This is the refresh an import calls. On a store that has never loaded, it must load
    // everything and mark the store as loaded.
    unloaded.refreshProductsAndSales();
    EXPECT_TRUE(unloaded.status().loaded);
    expectSameAsFullReload("an import's refresh as the first", unloaded);
}

TEST_F(BulkWriteTest, AJsonRestoreLeavesTheStoreAsAFullReloadWould) {
    // The backup is taken before the writes below, so restoring it takes all of them back.
    const json document = json::parse(velmora::backup::testing::jsonBackupText(backups_));
    // Writes after the backup, each brought in by its partial refresh; the restore takes them back.
    repo_.createOrder(
        orderInput("#30", "2025-08-01", {{.productId = b_, .variant = "", .quantity = 3, .unitPrice = 500}}));
    repo_.deleteOrder(orders_[0]);
    repo_.replaceCostItems(b_, data::testing::costLines({{"糸", 40}}));
    repo_.createProduct(productInput("D"));
    repo_.deleteDraw(draws_[2]);
    store_.refreshSales();
    store_.refreshProducts();
    store_.refreshDraws();
    // The mirror holds the state from just before the restore.
    const json mirror = store_.changesSince(0);

    platform_.setMockFile("/mock/in/backup.json", document.dump());
    call("backup.restoreJsonFile", {{"path", "/mock/in/backup.json"}});
    EXPECT_EQ(store_.status().error, std::nullopt);
    expectSameAsFullReload("after a JSON restore");
    // The store is back to the six seeded orders: #30 is gone and orders_[0] has returned.
    EXPECT_EQ(store_.data().orders.size(), orders_.size());
    expectMirrorFollows(mirror, "after a JSON restore");
}

// Each write is followed by the refresh named with it, and each case runs on its own fixture,
// seeded by the constructor.
const WriteCase kWrites[] = {
    {"order created",
     [](auto& t) {
         t.repo_.createOrder(
             orderInput("#9", "2025-03-15", {{.productId = t.b_, .variant = "", .quantity = 4, .unitPrice = 800}}));
     },
     &DataStore::refreshSales},
    {"sale newer than every order",
     [](auto& t) {
         t.repo_.createOrder(orderInput("#9", "2026-01-01",
                                        {{.productId = t.a_, .variant = "", .quantity = 1, .unitPrice = 1000},
                                         {.productId = t.a_, .variant = "", .quantity = 2, .unitPrice = 900}}));
     },
     &DataStore::refreshSales},
    {"order older than every order",
     [](auto& t) {
         t.repo_.createOrder(orderInput(
             "#9", "2024-01-01", {{.productId = t.b_, .variant = "", .quantity = 1, .unitPrice = 500}}, "pending"));
     },
     &DataStore::refreshSales},
    {"cancelled order paid after all",
     [](auto& t) {
         // Reopens the cancelled #3 as paid, so its line of A starts to count.
         t.repo_.updateOrder(
             t.orders_[2],
             orderInput("#3", "2025-03-10", {{.productId = t.a_, .variant = "", .quantity = 3, .unitPrice = 1000}}));
     },
     &DataStore::refreshSales},
    {"every counted line of a product cancelled",
     [](auto& t) {
         // Rewrites every order except the cancelled #3 with product A alone, so B's only
         // remaining line is in a cancelled order.
         for (std::size_t k = 0; k < t.orders_.size(); ++k) {
             if (k == 2) continue;
             const std::string n = std::to_string(k + 1);
             t.repo_.updateOrder(t.orders_[k],
                                 orderInput("#" + n, "2025-0" + n + "-10",
                                            {{.productId = t.a_, .variant = "", .quantity = 1, .unitPrice = 1000}}));
         }
     },
     &DataStore::refreshSales},
    {"order moved to another date and cancelled",
     [](auto& t) {
         // Changes the date and the status at once, so the refresh must drop the order from its
         // old date.
         t.repo_.updateOrder(
             t.orders_[0],
             orderInput("#1", "2025-12-01", {{.productId = t.a_, .variant = "", .quantity = 1, .unitPrice = 1000}},
                        "cancelled"));
     },
     &DataStore::refreshSales},
    {"order losing a line",
     [](auto& t) {
         t.repo_.updateOrder(
             t.orders_[3],
             orderInput("#4", "2025-04-10", {{.productId = t.b_, .variant = "", .quantity = 1, .unitPrice = 500}}));
     },
     &DataStore::refreshSales},
    {"order deleted", [](auto& t) { t.repo_.deleteOrder(t.orders_[5]); }, &DataStore::refreshSales},
    {"order's discount, shipping and fee changed",
     [](auto& t) {
         auto input = orderInput("#2", "2025-02-10",
                                 {{.productId = t.a_, .variant = "", .quantity = 2, .unitPrice = 1000},
                                  {.productId = t.b_, .variant = "", .quantity = 1, .unitPrice = 500}});
         input.discount = 101;
         input.shippingIncome = 700;
         input.paymentFee = 33;
         t.repo_.updateOrder(t.orders_[1], input);
     },
     &DataStore::refreshSales},
    {"order edited on a date it shares with a newer order",
     [](auto& t) {
         // #9 shares 2025-05-10 with #5, which is edited next.
         t.repo_.createOrder(orderInput("#9", "2025-05-10",
                                        {{.productId = t.b_, .variant = "", .quantity = 1, .unitPrice = 500},
                                         {.productId = t.a_, .variant = "", .quantity = 1, .unitPrice = 900}}));
         t.repo_.updateOrder(t.orders_[4],
                             orderInput("#5", "2025-05-10",
                                        {{.productId = t.a_, .variant = "", .quantity = 1, .unitPrice = 1000},
                                         {.productId = t.b_, .variant = "", .quantity = 3, .unitPrice = 500}}));
     },
     &DataStore::refreshSales},
    {"orders created, updated and deleted before one refresh",
     [](auto& t) {
         // An order is created and then rewritten before any refresh, and another is deleted; one
         // refresh must bring in all three changes.
         const Id made = t.repo_.createOrder(
             orderInput("#10", "2025-06-10", {{.productId = t.a_, .variant = "", .quantity = 2, .unitPrice = 900}}));
         t.repo_.updateOrder(made, orderInput("#10", "2025-01-10",
                                              {{.productId = t.a_, .variant = "", .quantity = 3, .unitPrice = 900}}));
         t.repo_.deleteOrder(t.orders_[1]);
     },
     &DataStore::refreshSales},
    {"expense created",
     [](auto& t) { t.repo_.createExpense(IncrementalStoreTest::expense("2025-07-01", 999, t.category_)); },
     &DataStore::refreshExpenses},
    {"expense updated",
     [](auto& t) {
         Patch<Expense> patch;
         patch.set(&Expense::expenseDate, "2024-12-31");
         // Clears the expense's category as well as moving its date.
         patch.set(&Expense::categoryId, std::optional<Id>());
         t.repo_.updateExpense(t.expenses_[4], patch);
     },
     &DataStore::refreshExpenses},
    {"expense deleted", [](auto& t) { t.repo_.deleteExpense(t.expenses_[0]); }, &DataStore::refreshExpenses},
    {"category created", [](auto& t) { t.repo_.createExpenseCategory(data::testing::category("外注", "fixed")); },
     &DataStore::refreshExpenses},
    {"category renamed",
     [](auto& t) { t.repo_.updateExpenseCategory(t.category_, data::testing::category("撮影小物費", "fixed")); },
     &DataStore::refreshExpenses},
    {"category deleted", [](auto& t) { t.repo_.deleteExpenseCategory(t.category_); }, &DataStore::refreshExpenses},
    {"inventory entry created",
     [](auto& t) { t.repo_.createInventoryEntry(data::testing::entry(t.b_, "2025-03-03", "damage", 2, "破損")); },
     &DataStore::refreshInventory},
    {"inventory entry deleted", [](auto& t) { t.repo_.deleteInventoryEntry(t.entries_[2]); },
     &DataStore::refreshInventory},
    {"draw created", [](auto& t) { t.repo_.createDraw(data::testing::draw("2025-03-03", "repay", 5000, "", "")); },
     &DataStore::refreshDraws},
    {"draw updated",
     [](auto& t) {
         Patch<Draw> patch;
         patch.set(&Draw::drawDate, "2026-01-01");
         // Moves the draw past every other draw and changes its amount.
         patch.set(&Draw::amount, 1);
         t.repo_.updateDraw(t.draws_[3], patch);
     },
     &DataStore::refreshDraws},
    {"draw deleted", [](auto& t) { t.repo_.deleteDraw(t.draws_[1]); }, &DataStore::refreshDraws},
    {"product made inactive",
     [](auto& t) {
         Patch<Product> patch;
         patch.set(&Product::isActive, false);
         patch.set(&Product::name, "Z");
         t.repo_.updateProduct(t.b_, patch);
     },
     &DataStore::refreshProducts},
    {"product created", [](auto& t) { t.repo_.createProduct(productInput("C")); }, &DataStore::refreshProducts},
    {"cost items replaced",
     [](auto& t) {
         // Both cost lines change, so product A's unit cost changes with them.
         t.repo_.replaceCostItems(t.a_, data::testing::costLines({{"生地", 900}, {"糸", 50}}));
     },
     &DataStore::refreshProducts},
    {"lot created", [](auto& t) { t.repo_.createBatch(data::testing::lot(t.b_, "L2", 5, "", {})); },
     &DataStore::refreshProducts},
    {"lot deleted with an expense charged to it", [](auto& t) { t.repo_.deleteBatch(t.lot_); },
     &DataStore::refreshProducts},
};

// googletest names allow only letters, digits and underscores, so each label is reduced to its
// letters and digits. The unsigned char cast keeps std::isalnum defined for every byte.
INSTANTIATE_TEST_SUITE_P(Writes, IncrementalStoreTest, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.write)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace velmora::data
