// The data store's full refresh against the bare reads of the same tables, over a generated data
// set of a busy shop in browser mode's in-memory database.

#include <benchmark/benchmark.h>

#include <random>

#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

namespace {

using velmora::Id;
using velmora::db::Params;
using velmora::db::SqlStatement;

constexpr int kProducts = 500;
constexpr int kOrders = 10'000;
constexpr int kLinesPerOrder = 3;
constexpr int kExpenses = 5'000;
constexpr int kInventoryEntries = 2'000;
constexpr int kDraws = 500;

velmora::Yen itemSum(std::string_view, std::span<const velmora::CostItem> items,
                     std::span<const velmora::ProductionBatch>) {
    velmora::Yen sum = 0;
    for (const auto& item : items) sum += item.unitAmount;
    return sum;
}

struct Shop {
    velmora::platform::MemoryPlatform platform{"", nullptr};
    velmora::db::Database database{velmora::db::browserDbOpener(), platform};
    velmora::data::Repository repository{database};

    Shop() {
        std::mt19937 random(7);
        const auto pick = [&random](int n) { return static_cast<std::int64_t>(random() % static_cast<unsigned>(n)); };
        const auto date = [&](int year) {
            char text[11];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, 1 + static_cast<int>(pick(12)),
                          1 + static_cast<int>(pick(28)));
            return std::string(text);
        };
        const std::string now = "2025-03-01T09:30:00.000Z";
        std::vector<SqlStatement> statements;
        Id id = 1;
        for (int p = 1; p <= kProducts; ++p) {
            statements.push_back({"INSERT INTO products (id, name, price, cost_method, created_at, updated_at) "
                                  "VALUES (?, ?, ?, 'both', ?, ?)",
                                  {std::int64_t{p}, "商品" + std::to_string(p), 1000 + pick(5000), now, now}});
            for (int i = 0; i < 3; ++i) {
                statements.push_back({"INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) "
                                      "VALUES (?, ?, ?, ?, ?)",
                                      {id++, std::int64_t{p}, "原価" + std::to_string(i), pick(800), std::int64_t{i}}});
            }
            for (int b = 0; b < 2; ++b) {
                const Id lot = id++;
                statements.push_back({"INSERT INTO production_batches (id, product_id, batch_name, quantity) "
                                      "VALUES (?, ?, ?, ?)",
                                      {lot, std::int64_t{p}, "ロット" + std::to_string(b), 50 + pick(100)}});
                statements.push_back({"INSERT INTO batch_cost_items (id, batch_id, label, amount) VALUES (?, ?, ?, ?)",
                                      {id++, lot, std::string("生地"), 10000 + pick(50000)}});
            }
        }
        const char* statuses[] = {"paid", "paid", "paid", "pending", "refunded", "cancelled"};
        for (int o = 0; o < kOrders; ++o) {
            const Id order = id++;
            statements.push_back({"INSERT INTO orders (id, order_number, order_date, status, discount, "
                                  "shipping_income, payment_fee, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                  {order, "#" + std::to_string(o + 1), date(2024 + static_cast<int>(pick(2))),
                                   std::string(statuses[pick(6)]), pick(500), pick(800), pick(300), now, now}});
            for (int l = 0; l < kLinesPerOrder; ++l) {
                statements.push_back({"INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) "
                                      "VALUES (?, ?, ?, ?, ?)",
                                      {id++, order, 1 + pick(kProducts), 1 + pick(4), 1000 + pick(5000)}});
            }
        }
        for (int e = 0; e < kExpenses; ++e) {
            statements.push_back({"INSERT INTO expenses (id, expense_date, amount, category_id, is_common, "
                                  "allocation_method, allocation_ratios) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  {id++, date(2024 + static_cast<int>(pick(2))), 100 + pick(100000), 1 + pick(19),
                                   std::int64_t{e % 10 == 0}, std::string(e % 10 == 0 ? "manual" : "none"),
                                   std::string(e % 10 == 0 ? R"({"1":60,"2":40})" : "{}")}});
        }
        for (int i = 0; i < kInventoryEntries; ++i) {
            statements.push_back({"INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) "
                                  "VALUES (?, ?, ?, 'in', ?)",
                                  {id++, 1 + pick(kProducts), date(2024), 1 + pick(100)}});
        }
        for (int d = 0; d < kDraws; ++d) {
            statements.push_back({"INSERT INTO draws (id, draw_date, kind, amount) VALUES (?, ?, 'draw', ?)",
                                  {id++, date(2024 + static_cast<int>(pick(2))), pick(200000)}});
        }
        database.execInTransaction(statements);
        database.exec("DELETE FROM sync_outbox");
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_FullRefresh(benchmark::State& state) {
    velmora::data::DataStore store(shop().repository, itemSum);
    for (auto _ : state) {
        store.refresh();
        benchmark::DoNotOptimize(store.data().orders.data());
    }
    if (!store.status().loaded) state.SkipWithError("refresh failed");
}
BENCHMARK(BM_FullRefresh)->Unit(benchmark::kMillisecond);

// The same tables read with SELECT * and nothing else done with the rows.
void BM_BareReads(benchmark::State& state) {
    const char* tables[] = {"products", "product_cost_items", "production_batches", "batch_cost_items", "orders",
                            "order_items", "sales", "expenses", "expense_categories", "inventory_entries",
                            "draws", "shared_settings", "backups"};
    for (auto _ : state) {
        for (const char* table : tables) {
            benchmark::DoNotOptimize(shop().database.select(std::string("SELECT * FROM ") + table).size());
        }
    }
}
BENCHMARK(BM_BareReads)->Unit(benchmark::kMillisecond);

// What per-product reads of the cost items and lots would cost: two queries per product.
void BM_PerProductCostReads(benchmark::State& state) {
    auto& repository = shop().repository;
    const auto products = repository.listProducts();
    for (auto _ : state) {
        for (const auto& product : products) {
            benchmark::DoNotOptimize(repository.listCostItems(product.id).size());
            benchmark::DoNotOptimize(repository.listBatches(product.id).size());
        }
    }
}
BENCHMARK(BM_PerProductCostReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
