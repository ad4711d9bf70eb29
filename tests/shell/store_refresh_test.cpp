// The data store's full refresh over the desktop's database service and a real file: it keeps what
// it holds while nothing but the repository has written the file since its last full read (and the
// partial refreshes have brought those writes in), and reads again after a write by any other
// writer.
#include "core/calc/unit_cost.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/data/repository_fixture.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"
#include "core/sync/sync_meta.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace velmora;
using nlohmann::json;

namespace {

// DB_URL as a std::string, for the database service's calls that take a URL.
const std::string kUrl(db::DB_URL);

// Members are built in declaration order, each from the ones above it. Reordering them would hand
// a later member an object not yet constructed.
class StoreRefreshTest : public ::testing::Test {
protected:
    // What a page mirrors and the big lists' contents, as the store holds them.
    static json heldData(const data::DataStore& store) {
        // The named keys of the store's snapshot, plus the order numbers and expense payees, which
        // are enough to tell whether the big lists changed.
        json held =
            store.snapshot({"products", "unitCosts", "soldByProduct", "categories", "sharedSettings", "backups"});
        const auto& orders = store.data().orders;
        // Orders are walked by index through orderNumber(k).
        for (std::size_t k = 0; k < orders.size(); ++k) held["orders"].push_back(orders.orderNumber(k));
        for (const auto& expense : store.data().expenses) held["expenses"].push_back(expense.payee);
        return held;
    }
    // What a store that has held nothing reads now.
    json freshRead() {
        // A new store over the same repository holds nothing from before, so its result is the
        // baseline a kept store must equal.
        data::DataStore fresh(repository_, calc::computeUnitCost);
        fresh.refresh();
        return heldData(fresh);
    }
    // Writes through a connection of its own, as another program (a sqlite3 shell) would.
    void writeFromAnotherConnection(const std::string& sql) {
        // A separate sqlite3 handle on the same file, outside the database service, so the service
        // itself never sees the write.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((temp_.path() / std::string(db::DB_FILE_NAME)).c_str(), &raw), SQLITE_OK);
        const int code = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
        // Closed before the code is checked, because a failing ASSERT_EQ returns from the function
        // and would otherwise leave the handle open.
        sqlite3_close(raw);
        ASSERT_EQ(code, SQLITE_OK);
    }

    TempFolder temp_;
    shell::DatabaseService databases_{temp_.path(), shell::registeredMigrations()};
    shell::ServiceDatabase service_{databases_};
    platform::MemoryPlatform platform_{temp_.path(), {}};
    db::Database database_{db::serviceDbOpener(service_), platform_};
    data::Repository repository_{database_};
    data::DataStore store_{repository_, calc::computeUnitCost};
};

TEST_F(StoreRefreshTest, ARefreshWithNothingWrittenSinceTheLastFullReadReadsNothingAndKeepsTheData) {
    const Id product = repository_.createProduct(data::testing::productInput("トート"));
    repository_.createOrder(data::testing::orderInput(
        "#1", "2025-01-01", {{.productId = product, .variant = "", .quantity = 2, .unitPrice = 1000}}));
    // The first read; the checks below expect version 1 after it.
    store_.refreshAhead();
    ASSERT_TRUE(store_.status().loaded);
    const json held = heldData(store_);
    ASSERT_EQ(held["orders"], json::array({"#1"}));

    for (int reload = 0; reload < 3; ++reload) {
        // Each refresh with nothing written since must keep version 1; a new read would raise it.
        store_.refresh();
        EXPECT_EQ(store_.status().version, 1) << "reload " << reload << " read again";
    }
    EXPECT_EQ(heldData(store_), held);
    // Matching a fresh read shows the kept data is not stale.
    EXPECT_EQ(heldData(store_), freshRead());
}

// Over the desktop's pool the lines are read on a thread of their own beside the orders: the store
// holds every order with its lines in their order, as a read of the records one after the other
// gives them.
TEST_F(StoreRefreshTest, OrdersAndLinesReadBesideEachOtherAreTheOrdersAsStored) {
    const Id tote = repository_.createProduct(data::testing::productInput("トート"));
    const Id cap = repository_.createProduct(data::testing::productInput("キャップ"));
    const char* variants[] = {"", "赤 / L", "青", "paid"};
    // 60 orders with k % 3 + 1 lines each (1, 2, 3 repeating), so 20 × 6 = 120 lines. Products
    // alternate by parity, variants cycle by (k + i) % 4, and every fifth order is cancelled.
    for (int k = 0; k < 60; ++k) {
        std::vector<OrderItem> items;
        for (int i = 0; i <= k % 3; ++i) {
            items.push_back({.productId = (k + i) % 2 ? cap : tote,
                             .variant = variants[(k + i) % 4],
                             .quantity = 1 + i,
                             .unitPrice = 100 * (k + 1)});
        }
        // Dates against the order of writing, so that held order is not id order.
        repository_.createOrder(data::testing::orderInput(
            "#" + std::to_string(k), "2025-0" + std::to_string(1 + (k * 7) % 9) + "-1" + std::to_string(k % 10),
            std::move(items), k % 5 ? "paid" : "cancelled"));
    }
    // Without reads on many threads, the lines would not be read beside the orders and the test
    // would not exercise that path.
    ASSERT_TRUE(database_.readsOnManyThreads());
    store_.refresh();
    ASSERT_TRUE(store_.status().loaded);
    // Comparing as JSON checks every order and each of its lines, in order, against the
    // repository's own listing.
    EXPECT_EQ(json(store_.data().orders), json(repository_.listOrders()));
}

TEST_F(StoreRefreshTest, TheRepositorysWritesOnceTakenInKeepWhatIsHeldAndEveryOtherWriteIsReadAgain) {
    const Id product = repository_.createProduct(data::testing::productInput("トート"));
    const struct {
        const char* writer;
        std::function<void()> write;
        // reads: the full refresh after the write must read again (version + 1); otherwise it must
        // keep what it holds. changesData is false for writes that leave every held list as it
        // was.
        bool reads;
        bool changesData = true;
    } cases[] = {
        {"an order through the repository, taken in by a partial refresh",
         [&] {
             repository_.createOrder(data::testing::orderInput(
                 "#2", "2025-01-02", {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 1000}}));
             // The partial refresh takes the new order in, so the full refresh after it has
             // nothing new to read.
             store_.refreshSales();
         },
         false},
        {"a product and an expense through the repository, each taken in",
         [&] {
             data::Patch<Product> rename;
             rename.set(&Product::name, std::string("トート改"));
             repository_.updateProduct(product, rename);
             // Each repository write is followed at once by its own partial refresh, so no write
             // is left untaken.
             store_.refreshProducts();
             velmora::Expense expense;
             expense.expenseDate = "2025-01-04";
             expense.amount = 300;
             expense.payee = "文具";
             expense.allocationMethod = "none";
             repository_.createExpense(expense);
             store_.refreshExpenses();
         },
         false},
        {"the sync bookkeeping, which no list of the store holds",
         [&] { sync::writeSyncMetaKey(database_, sync::LAST_SYNC_AT_KEY, "2025-01-03T00:00:00.000Z"); }, false, false},
        {"an order through the repository, not yet taken in",
         [&] {
             // No partial refresh follows this write, so the full refresh has to read again.
             repository_.createOrder(data::testing::orderInput(
                 "#3", "2025-01-03", {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 500}}));
         },
         true},
        {"a shared setting, which only a full refresh reads",
         [&] { repository_.setSharedSetting("draw_plan_monthly", "50000"); }, true},
        {"the core in one transaction, as a sync apply writes",
         [&] {
             // Writes through the Database directly, outside the repository, in one transaction.
             database_.writeInTransaction([](const db::StatementSink& run) {
                 run("INSERT INTO expenses (expense_date, amount, payee) VALUES ('2025-01-05', 500, '同期')", {});
             });
         },
         true},
        {"the page's statement",
         [&] { databases_.execute(kUrl, "INSERT INTO products (name, price) VALUES ('ページ', 100)", json::array()); },
         true},
        {"the page's transaction",
         [&] {
             // A write through the service's transaction call, as the page issues it.
             databases_.runTransaction(kUrl, {{"INSERT INTO expenses (expense_date, amount, payee) VALUES (?, ?, ?)",
                                               json::array({"2025-01-03", 800, "取引"})}});
         },
         true},
        {"another connection to the file",
         [&] { writeFromAnotherConnection("UPDATE products SET name = '外部' WHERE name = 'トート改'"); }, true},
        {"the database loaded again", [&] { databases_.load(kUrl); }, true, false},
    };
    // The cases run in sequence on one store, so each starts where the one before left it. For
    // example, the other connection's UPDATE finds 'トート改' only because the second case renamed the
    // product.
    store_.refresh();
    ASSERT_TRUE(store_.status().loaded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const json before = heldData(store_);
        c.write();
        // Read after write(), so the partial refreshes inside a write are not counted against the
        // full refresh.
        const auto version = store_.status().version;
        store_.refresh();
        EXPECT_EQ(store_.status().version, c.reads ? version + 1 : version)
            << (c.reads ? "the refresh kept what it held" : "the refresh read again");
        // The store's held data must equal what a fresh store reads now, whether the refresh kept
        // or read.
        const json read = freshRead();
        EXPECT_EQ(heldData(store_), read);
        if (c.changesData) {
            EXPECT_NE(read, before) << "the write shows";
        }

        // A second refresh with nothing written since must keep the version either way.
        store_.refresh();
        EXPECT_EQ(store_.status().version, c.reads ? version + 1 : version) << "nothing written since: kept";
    }
}

}  // namespace
