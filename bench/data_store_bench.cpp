// The data store's full refresh against a plain read of the same tables, each once (sqlite3_step
// and the column getters into the record structs, nothing else), over a generated data set of a
// busy shop: 500 products, 5,000 expenses and 100,002 order lines, three to an order (the
// environment variable VELMORA_BENCH_LINES sets another number of lines, 1000000 for instance).
// After the run the refresh's time is given as a multiple of the plain read's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <malloc.h>
#include <random>

#include <sqlite3.h>

#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/db/sqlite.h"
#include "core/platform/memory_platform.h"
#include "ratio_reporter.h"

namespace {

using velmora::Id;
using velmora::db::Params;
using velmora::db::SqlStatement;

// Each product gets three cost items and two lots below, so the shop holds 1,500 cost items, 1,000
// lots and 1,000 lot cost lines.
constexpr int kProducts = 500;
constexpr int kLinesPerOrder = 3;

// Orders to write are the wanted number of lines divided by kLinesPerOrder, rounded down, and
// never fewer than one. Unset, 100,002 lines give 33,334 orders. VELMORA_BENCH_LINES=1000000 gives
// 333,333 orders and 999,999 lines. Text strtol cannot read, or any value below 3, yields 1 order.
int orderCount() {
    const char* lines = std::getenv("VELMORA_BENCH_LINES");
    const long wanted = lines ? std::strtol(lines, nullptr, 10) : 100'002;
    return static_cast<int>(std::max<long>(wanted, kLinesPerOrder) / kLinesPerOrder);
}
// Fixed counts, whatever VELMORA_BENCH_LINES says.
constexpr int kExpenses = 5'000;
constexpr int kInventoryEntries = 2'000;
constexpr int kDraws = 500;

// The cost function the store is built with: the sum of the items' unit amounts, whatever the
// product name and the lots. Items of 100, 250 and 0 yen give 350.
velmora::Yen itemSum(std::string_view, std::span<const velmora::CostItem> items,
                     std::span<const velmora::ProductionBatch>) {
    velmora::Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    return sum;
}

// The generated shop in an in-memory platform database. Members are built in declaration order,
// and each of the later two is built over the one before it, so that order has to stay.
struct Shop {
    velmora::platform::MemoryPlatform platform{"", nullptr};
    velmora::db::Database database{velmora::db::browserDbOpener(), platform};
    velmora::data::Repository repository{database};

    Shop() {
        // A fixed seed, with pick using the engine's output directly, makes every run write the
        // same rows.
        std::mt19937 random(7);
        // A value from 0 to n - 1 by the remainder: pick(12) gives 0 to 11.
        const auto pick = [&random](int n) { return static_cast<std::int64_t>(random() % static_cast<unsigned>(n)); };
        // Days run 1 to 28, so the date is valid in every month. The 11 bytes hold the ten
        // characters of YYYY-MM-DD and the terminator.
        const auto date = [&](int year) {
            char text[11];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, 1 + static_cast<int>(pick(12)),
                          1 + static_cast<int>(pick(28)));
            return std::string(text);
        };
        const std::string now = "2025-03-01T09:30:00.000Z";
        std::vector<SqlStatement> statements;
        // One counter gives the ids of every table but products, which take 1 to 500 from the
        // loop. So the product ids drawn for inventory and order lines below, 1 + pick(kProducts),
        // always name an existing product.
        Id id = 1;
        for (int p = 1; p <= kProducts; ++p) {
            // Prices run from 1000 to 5999.
            statements.push_back(
                {"INSERT INTO products (id, name, price, cost_method, created_at, updated_at) "
                 "VALUES (?, ?, ?, 'both', ?, ?)",
                 {std::int64_t{p}, "商品" + std::to_string(p), 1000 + pick(5000), now, now}});
            for (int i = 0; i < 3; ++i) {
                statements.push_back(
                    {"INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) "
                     "VALUES (?, ?, ?, ?, ?)",
                     {id++, std::int64_t{p}, "原価" + std::to_string(i), pick(800), std::int64_t{i}}});
            }
            for (int b = 0; b < 2; ++b) {
                const Id lot = id++;
                statements.push_back(
                    {"INSERT INTO production_batches (id, product_id, batch_name, quantity) "
                     "VALUES (?, ?, ?, ?)",
                     {lot, std::int64_t{p}, "ロット" + std::to_string(b), 50 + pick(100)}});
                // Each lot has one cost line, tied to it by the id taken just above.
                statements.push_back({"INSERT INTO batch_cost_items (id, batch_id, label, amount) VALUES (?, ?, ?, ?)",
                                      {id++, lot, std::string("生地"), 10000 + pick(50000)}});
            }
        }
        // Every tenth expense (e = 0, 10, 20 and so on) is common, with manual ratios of 60 and 40
        // for products 1 and 2. The rest have method none and an empty JSON object. Dates fall in
        // 2024 or 2025, and category ids run from 1 to 19.
        for (int e = 0; e < kExpenses; ++e) {
            statements.push_back(
                {"INSERT INTO expenses (id, expense_date, amount, category_id, is_common, "
                 "allocation_method, allocation_ratios) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {id++, date(2024 + static_cast<int>(pick(2))), 100 + pick(100000), 1 + pick(19),
                  std::int64_t{e % 10 == 0}, std::string(e % 10 == 0 ? "manual" : "none"),
                  std::string(e % 10 == 0 ? R"({"1":60,"2":40})" : "{}")}});
        }
        // Stock receipts of 1 to 100 units, dated in 2024.
        for (int i = 0; i < kInventoryEntries; ++i) {
            statements.push_back(
                {"INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) "
                 "VALUES (?, ?, ?, 'in', ?)",
                 {id++, 1 + pick(kProducts), date(2024), 1 + pick(100)}});
        }
        // Amounts run from 0 to 199,999.
        for (int d = 0; d < kDraws; ++d) {
            statements.push_back({"INSERT INTO draws (id, draw_date, kind, amount) VALUES (?, ?, 'draw', ?)",
                                  {id++, date(2024 + static_cast<int>(pick(2))), pick(200000)}});
        }
        // All the fixed-size tables go in one transaction.
        database.execInTransaction(statements);
        // The orders and their lines, a million at most, run one by one as they are made.
        const char* statuses[] = {"paid", "paid", "paid", "pending", "refunded", "cancelled"};
        const int orders = orderCount();
        // pick(6) over the six statuses makes half the orders paid, and a sixth each pending,
        // refunded and cancelled. Each order takes the next id, and its three lines the three
        // after it.
        database.writeInTransaction([&](const velmora::db::Database::StatementSink& run) {
            for (int o = 0; o < orders; ++o) {
                const Id order = id++;
                run("INSERT INTO orders (id, order_number, order_date, status, discount, shipping_income, payment_fee, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {order, "#" + std::to_string(o + 1), date(2024 + static_cast<int>(pick(2))),
                     std::string(statuses[pick(6)]), pick(500), pick(800), pick(300), now, now});
                for (int l = 0; l < kLinesPerOrder; ++l) {
                    run("INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES (?, ?, ?, ?, "
                        "?)",
                        {id++, order, 1 + pick(kProducts), 1 + pick(4), 1000 + pick(5000)});
                }
            }
        });
        // Runs after both transactions, emptying sync_outbox of any rows they left in it.
        database.exec("DELETE FROM sync_outbox");
    }
};

// The first call builds the shop, which can take long with a million lines. Every later call, from
// any benchmark, returns that same shop. C++ runs the construction of a function-local static
// once, even across threads.
Shop& shop() {
    static Shop instance;
    return instance;
}

// The store is made once, and each iteration times a whole refresh of it. DoNotOptimize on the
// order figures keeps the result in use.
void BM_FullRefresh(benchmark::State& state) {
    velmora::data::DataStore store(shop().repository, itemSum);
    for (auto _ : state) {
        store.refresh();
        benchmark::DoNotOptimize(store.data().orders.orderFigures().data());
    }
    // Checks only the state left by the last refresh.
    if (!store.status().loaded) state.SkipWithError("refresh failed");
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond);

// The shop's database image opened by the plain sqlite3 interface, read-only.
velmora::db::sqlite::Database plainCopy() {
    // The snapshot bytes of the shop's database go into a fresh in-memory connection, so the
    // baseline reads its own copy and leaves the store's database as it was.
    const auto image = shop().database.exportDbSnapshot().value();
    auto db = velmora::db::sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With SQLITE_DESERIALIZE_FREEONCLOSE SQLite owns the buffer and frees it with sqlite3_free,
    // so it must come from sqlite3_malloc64. RESIZEABLE lets SQLite grow it.
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    std::memcpy(bytes, image.data(), image.size());
    if (sqlite3_deserialize(db.get(), "main", bytes, static_cast<sqlite3_int64>(image.size()),
                            static_cast<sqlite3_int64>(image.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        velmora::db::sqlite::fail(db.get());
    }
    return db;
}

// sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of the
// UTF-8 text just fetched. A NULL column gives a null pointer and so an empty string.
std::string text(sqlite3_stmt* s, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

// Unlike text, this tells NULL from an empty string: NULL becomes nullopt, and '' becomes an empty
// string.
std::optional<std::string> optionalText(sqlite3_stmt* s, int column) {
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
    return text(s, column);
}

// NULL becomes nullopt, and any other value is read as a 64-bit integer.
std::optional<velmora::Id> optionalId(sqlite3_stmt* s, int column) {
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(s, column);
}

// Every row of the statement through `fill`, into a list of records.
template <class Record, class Fill>
std::vector<Record> readAll(sqlite3* db, const char* sql, Fill fill) {
    const auto statement = velmora::db::sqlite::prepareFirst(db, sql);
    // emplace_back default-constructs a record at the list's end, and fill writes its columns in
    // place. The loop ends at the first step result other than SQLITE_ROW, normally SQLITE_DONE.
    std::vector<Record> records;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) fill(records.emplace_back(), statement.get());
    return records;
}

// The baseline: the rows and columns the store reads, each table once and in the same orders,
// straight into the same records. What the store does beyond reading is left out: it nests the
// lots' cost lines and the orders' lines, files the cost items by product, parses the manual
// ratios of the expenses, works out the unit costs and sold quantities, and derives the order
// figures and the sale lines.
void BM_PlainSqliteRead(benchmark::State& state) {
    using namespace velmora;
    // The copy is made once outside the timed loop, so deserializing is not counted.
    const auto db = plainCopy();
    sqlite3* h = db.get();
    for (auto _ : state) {
        // Only products not archived are read, ordered by name. is_active counts as true only when
        // it is exactly 1.
        auto products = readAll<Product>(
            h,
            "SELECT id, product_id, sku, name, category, variation, size, color, price, image_path, memo, "
            "sale_start_date, sale_end_date, is_active, archived_at, cost_method, break_even_initial_cost, "
            "created_at, updated_at FROM products WHERE archived_at IS NULL ORDER BY name",
            [](Product& p, sqlite3_stmt* s) {
                p.id = sqlite3_column_int64(s, 0);
                p.productId = text(s, 1);
                p.sku = text(s, 2);
                p.name = text(s, 3);
                p.category = text(s, 4);
                p.variation = text(s, 5);
                p.size = text(s, 6);
                p.color = text(s, 7);
                p.price = sqlite3_column_int64(s, 8);
                p.imagePath = text(s, 9);
                p.memo = text(s, 10);
                p.saleStartDate = optionalText(s, 11);
                p.saleEndDate = optionalText(s, 12);
                p.isActive = sqlite3_column_int64(s, 13) == 1;
                p.archivedAt = optionalText(s, 14);
                p.costMethod = text(s, 15);
                p.breakEvenInitialCost = sqlite3_column_int64(s, 16);
                p.createdAt = text(s, 17);
                p.updatedAt = text(s, 18);
            });
        // Cost items of all products in one query, by sort order then id, kept flat without filing
        // them by product.
        auto items = readAll<CostItem>(h,
                                       "SELECT id, product_id, label, unit_amount, sort_order FROM "
                                       "product_cost_items ORDER BY sort_order, id",
                                       [](CostItem& c, sqlite3_stmt* s) {
                                           c.id = sqlite3_column_int64(s, 0);
                                           c.productId = sqlite3_column_int64(s, 1);
                                           c.label = text(s, 2);
                                           c.unitAmount = sqlite3_column_int64(s, 3);
                                           c.sortOrder = sqlite3_column_int64(s, 4);
                                       });
        auto lots = readAll<ProductionBatch>(h,
                                             "SELECT id, product_id, batch_name, quantity, note, created_at, "
                                             "updated_at FROM production_batches ORDER BY id",
                                             [](ProductionBatch& b, sqlite3_stmt* s) {
                                                 b.id = sqlite3_column_int64(s, 0);
                                                 b.productId = sqlite3_column_int64(s, 1);
                                                 b.batchName = text(s, 2);
                                                 b.quantity = sqlite3_column_int64(s, 3);
                                                 b.note = text(s, 4);
                                                 b.createdAt = text(s, 5);
                                                 b.updatedAt = text(s, 6);
                                             });
        // Lot cost lines stay in one flat list here rather than nested in their lots.
        auto lotLines = readAll<BatchCostItem>(h,
                                               "SELECT id, batch_id, label, amount, sort_order FROM "
                                               "batch_cost_items ORDER BY sort_order, id",
                                               [](BatchCostItem& c, sqlite3_stmt* s) {
                                                   c.id = sqlite3_column_int64(s, 0);
                                                   c.batchId = sqlite3_column_int64(s, 1);
                                                   c.label = text(s, 2);
                                                   c.amount = sqlite3_column_int64(s, 3);
                                                   c.sortOrder = sqlite3_column_int64(s, 4);
                                               });
        // Newest orders first, and equal dates by id descending. Their lines are read separately
        // below and not nested.
        auto orders = readAll<Order>(h,
                                     "SELECT id, order_number, order_date, status, channel, payment_method, "
                                     "customer_name, shipping_income, discount, payment_fee, memo, created_at, "
                                     "updated_at FROM orders ORDER BY order_date DESC, id DESC",
                                     [](Order& o, sqlite3_stmt* s) {
                                         o.id = sqlite3_column_int64(s, 0);
                                         o.orderNumber = text(s, 1);
                                         o.orderDate = text(s, 2);
                                         o.status = text(s, 3);
                                         o.channel = text(s, 4);
                                         o.paymentMethod = text(s, 5);
                                         o.customerName = text(s, 6);
                                         o.shippingIncome = sqlite3_column_int64(s, 7);
                                         o.discount = sqlite3_column_int64(s, 8);
                                         o.paymentFee = sqlite3_column_int64(s, 9);
                                         o.memo = text(s, 10);
                                         o.createdAt = text(s, 11);
                                         o.updatedAt = text(s, 12);
                                     });
        // Every column of the lines, those the record does not hold too: the store reads them all.
        const unsigned char* stamps = nullptr;
        auto lines = readAll<OrderItem>(h,
                                        "SELECT id, order_id, product_id, variant, quantity, unit_price, "
                                        "created_at, updated_at FROM order_items ORDER BY id",
                                        [&stamps](OrderItem& i, sqlite3_stmt* s) {
                                            i.id = sqlite3_column_int64(s, 0);
                                            i.orderId = sqlite3_column_int64(s, 1);
                                            i.productId = sqlite3_column_int64(s, 2);
                                            i.variant = text(s, 3);
                                            i.quantity = sqlite3_column_int64(s, 4);
                                            i.unitPrice = sqlite3_column_int64(s, 5);
                                            // Both stamp columns are fetched and dropped, so
                                            // SQLite does the same text work the store's read
                                            // does. The pointer left in stamps goes to
                                            // DoNotOptimize after the reads.
                                            stamps = sqlite3_column_text(s, 6);
                                            stamps = sqlite3_column_text(s, 7);
                                        });
        std::string ratios;  // read as the store reads it, not parsed
        // The LEFT JOIN keeps expenses with no matching category. Their name and kind come back
        // NULL and so become nullopt.
        auto expenses = readAll<Expense>(
            h,
            "SELECT e.id, e.expense_date, e.amount, e.category_id, e.payee, e.payment_method, e.product_id, "
            "e.batch_id, e.is_common, e.allocation_method, e.allocation_ratios, e.receipt_path, e.memo, "
            "e.created_at, e.updated_at, c.name, c.kind FROM expenses e LEFT JOIN expense_categories c ON "
            "c.id = e.category_id ORDER BY e.expense_date DESC, e.id DESC",
            [&ratios](Expense& e, sqlite3_stmt* s) {
                e.id = sqlite3_column_int64(s, 0);
                e.expenseDate = text(s, 1);
                e.amount = sqlite3_column_int64(s, 2);
                e.categoryId = optionalId(s, 3);
                e.payee = text(s, 4);
                e.paymentMethod = text(s, 5);
                e.productId = optionalId(s, 6);
                e.batchId = optionalId(s, 7);
                e.isCommon = sqlite3_column_int64(s, 8) == 1;
                e.allocationMethod = text(s, 9);
                // Each row overwrites ratios, so only the last expense's text is left.
                ratios = text(s, 10);
                e.receiptPath = text(s, 11);
                e.memo = text(s, 12);
                e.createdAt = text(s, 13);
                e.updatedAt = text(s, 14);
                e.categoryName = optionalText(s, 15);
                e.categoryKind = optionalText(s, 16);
            });
        auto categories = readAll<ExpenseCategory>(h,
                                                   "SELECT id, name, kind, is_system FROM expense_categories "
                                                   "ORDER BY id",
                                                   [](ExpenseCategory& c, sqlite3_stmt* s) {
                                                       c.id = sqlite3_column_int64(s, 0);
                                                       c.name = text(s, 1);
                                                       c.kind = text(s, 2);
                                                       c.isSystem = sqlite3_column_int64(s, 3) == 1;
                                                   });
        auto entries = readAll<InventoryEntry>(h,
                                               "SELECT id, product_id, entry_date, type, quantity, note, "
                                               "created_at, updated_at FROM inventory_entries "
                                               "ORDER BY entry_date DESC, id DESC",
                                               [](InventoryEntry& e, sqlite3_stmt* s) {
                                                   e.id = sqlite3_column_int64(s, 0);
                                                   e.productId = sqlite3_column_int64(s, 1);
                                                   e.entryDate = text(s, 2);
                                                   e.type = text(s, 3);
                                                   e.quantity = sqlite3_column_int64(s, 4);
                                                   e.note = text(s, 5);
                                                   e.createdAt = text(s, 6);
                                                   e.updatedAt = text(s, 7);
                                               });
        auto draws = readAll<Draw>(h,
                                   "SELECT id, draw_date, kind, amount, method, note, created_at, updated_at "
                                   "FROM draws ORDER BY draw_date DESC, id DESC",
                                   [](Draw& d, sqlite3_stmt* s) {
                                       d.id = sqlite3_column_int64(s, 0);
                                       d.drawDate = text(s, 1);
                                       d.kind = text(s, 2);
                                       d.amount = sqlite3_column_int64(s, 3);
                                       d.method = text(s, 4);
                                       d.note = text(s, 5);
                                       d.createdAt = text(s, 6);
                                       d.updatedAt = text(s, 7);
                                   });
        // Settings come in whatever order SQLite returns, since the query has no ORDER BY.
        auto settings = readAll<std::pair<std::string, std::string>>(
            h, "SELECT key, value FROM shared_settings", [](std::pair<std::string, std::string>& kv, sqlite3_stmt* s) {
                kv.first = text(s, 0);
                kv.second = text(s, 1);
            });
        auto backups = readAll<BackupRecord>(h,
                                             "SELECT id, file_name, file_path, kind, size, created_at FROM backups "
                                             "ORDER BY created_at DESC",
                                             [](BackupRecord& b, sqlite3_stmt* s) {
                                                 b.id = sqlite3_column_int64(s, 0);
                                                 b.fileName = text(s, 1);
                                                 b.filePath = text(s, 2);
                                                 b.kind = text(s, 3);
                                                 b.size = sqlite3_column_int64(s, 4);
                                                 b.createdAt = text(s, 5);
                                             });
        // Each list's data pointer goes to DoNotOptimize, so every read counts as used.
        benchmark::DoNotOptimize(products.data());
        benchmark::DoNotOptimize(items.data());
        benchmark::DoNotOptimize(lots.data());
        benchmark::DoNotOptimize(lotLines.data());
        benchmark::DoNotOptimize(orders.data());
        benchmark::DoNotOptimize(lines.data());
        benchmark::DoNotOptimize(stamps);
        benchmark::DoNotOptimize(ratios.data());
        benchmark::DoNotOptimize(expenses.data());
        benchmark::DoNotOptimize(categories.data());
        benchmark::DoNotOptimize(entries.data());
        benchmark::DoNotOptimize(draws.data());
        benchmark::DoNotOptimize(settings.data());
        benchmark::DoNotOptimize(backups.data());
    }
}
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond);

// A quick sale's refresh: one order written, then the partial sales refresh.
void saleAndRefreshSales(benchmark::State& state, velmora::data::Repository& repository) {
    // The store is fully loaded once before timing, and the sale goes to its first product, so the
    // repository must hold at least one product.
    velmora::data::DataStore store(repository, itemSum);
    store.refresh();
    const Id product = store.data().products.front().id;
    int n = 0;
    for (auto _ : state) {
        velmora::Order input;
        // The counter gives every order its own number: #bench-1, #bench-2 and so on.
        input.orderNumber = "#bench-" + std::to_string(++n);
        input.orderDate = "2025-12-31";
        input.status = "paid";
        input.items = {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 1000}};
        // Only the write and the partial refresh are timed.
        const Id id = repository.createOrder(input);
        store.refreshSales();
        // Deleting the order and refreshing again, untimed, brings the store back to its starting
        // data. So each iteration starts from the same number of orders.
        state.PauseTiming();
        repository.deleteOrder(id);
        store.refreshSales();
        state.ResumeTiming();
    }
}

// The sale benchmark on the full generated shop.
void BM_SaleAndRefreshSales(benchmark::State& state) { saleAndRefreshSales(state, shop().repository); }
BENCHMARK(BM_SaleAndRefreshSales)->Unit(benchmark::kMillisecond);

// The same with nothing but one product in the database.
void BM_SaleAndRefreshSalesEmpty(benchmark::State& state) {
    // A fresh in-memory database for each run of this function, holding one per_unit product. The
    // ratio against the full shop then shows what the data's size adds.
    velmora::platform::MemoryPlatform platform{"", nullptr};
    velmora::db::Database database{velmora::db::browserDbOpener(), platform};
    velmora::data::Repository repository{database};
    velmora::Product product;
    product.name = "商品";
    product.costMethod = "per_unit";
    repository.createProduct(product);
    saleAndRefreshSales(state, repository);
}
BENCHMARK(BM_SaleAndRefreshSalesEmpty)->Unit(benchmark::kMillisecond);

// What per-product reads of the cost items and lots would cost: two queries per product.
void BM_PerProductCostReads(benchmark::State& state) {
    auto& repository = shop().repository;
    // The product list is read once outside the timing. Each iteration makes two repository calls
    // per product, 1,000 for the 500 generated.
    const auto products = repository.listProducts();
    for (auto _ : state) {
        for (const auto& product : products) {
            benchmark::DoNotOptimize(repository.listCostItems(product.id).size());
            benchmark::DoNotOptimize(repository.listBatches(product.id).size());
        }
    }
}
BENCHMARK(BM_PerProductCostReads)->Unit(benchmark::kMillisecond);

// The heap the loaded store holds, and the resident size of the process around the load.
void printStoreMemory() {
    // /proc/self/statm gives the total and the resident size in pages, and 4096 bytes a page is
    // assumed. If the file cannot be opened or read, the result is 0.
    const auto residentMB = [] {
        long pages = 0, resident = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(statm);
        }
        return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
    };
    // The allocator's bytes in use: the small blocks of every arena and the large blocks, which
    // it maps on their own (the big lists).
    const auto heapInUse = [] {
        // mallinfo2 is glibc's version with size_t fields, which do not wrap at 2 GB as the int
        // fields of mallinfo do.
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const double residentBefore = residentMB();
    const auto heapBefore = heapInUse();
    {
        velmora::data::DataStore store(shop().repository, itemSum);
        store.refresh();
        // The heap's growth while the store loads. The resident size after the load is read inside
        // this scope, while the store still exists.
        const auto held = heapInUse() - heapBefore;
        // With 100,002 sale lines and 40 MB held, the per-line figure is 41,943,040 / 100,002,
        // about 419 bytes. With no lines it prints 0.
        const std::size_t lines = store.data().orders.saleLines().size();
        std::printf(
            "\nHeap held by the loaded store: %.1f MB, %.0f bytes per order line; resident size %.1f MB "
            "before the load, %.1f MB after\n",
            static_cast<double>(held) / (1024.0 * 1024.0),
            lines ? static_cast<double>(held) / static_cast<double>(lines) : 0.0, residentBefore, residentMB());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Each entry names a baseline, its label, and the benchmarks shown as a multiple of it: the
    // full refresh against the plain read, and the sale in the full shop against the sale in the
    // one-product shop. The lambda builds the shop through its first shop() call. printStoreMemory
    // is handed over as well.
    return velmora::bench::runWithRatios(
        argc, argv, [] { shop(); },
        {{"BM_PlainSqliteRead", "the plain sqlite3 read", {"BM_FullRefresh"}},
         {"BM_SaleAndRefreshSalesEmpty", "a sale and its refresh in an empty shop", {"BM_SaleAndRefreshSales"}}},
        printStoreMemory);
}
