// An order import into the benchmarks' shop (100,000 order lines): a file of 10,000 line rows
// (5,000 orders of two lines over the shop's three years, most naming SKUs the shop has, some
// new ones) taken by the import command until the data store is up to date, against inserting
// the same products, orders and lines with plain statements in one transaction. Every run
// writes into the same shop: what it wrote is removed again, and the store reloaded, outside
// the timing. Run it by hand (build/bin/import_bench), under nice on a shared machine.
// The store's lists are held at their size after a full load, so the import's first growth
// moves them whole into new memory; where page faults are slow that move dominates the store's
// part (GLIBC_TUNABLES=glibc.malloc.hugetlb=1 shows the figure with fewer, larger pages).

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/api/backup_commands.h"
#include "core/backup/backups.h"
#include "core/backup/shopify_csv.h"
#include "core/calc/dates.h"
#include "core/calc/unit_cost.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/db/ids.h"
#include "core/platform/memory_platform.h"
#include "generated_shop.h"
#include "ratio_reporter.h"

namespace {

using namespace velmora;
using nlohmann::json;

constexpr int kOrders = 5'000;
constexpr int kLinesPerOrder = 2;
constexpr int kNewSkus = 50;
constexpr const char* kPath = "/mock/in/orders.csv";

std::string importFile() {
    std::mt19937 random(11);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text =
        "Name,Created at,Financial Status,Customer,Lineitem sku,Lineitem quantity,Lineitem price,Discount Amount,"
        "Shipping Rate\n";
    const auto today = calc::todayLocal();
    for (int order = 0; order < kOrders; ++order) {
        const std::string date = calc::formatIsoDate(calc::addDays(today, -pick(3 * 365)));
        for (int line = 0; line < kLinesPerOrder; ++line) {
            // The shop's SKUs are "SKU0" to "SKU499"; one line in twenty names a new one.
            const std::string sku =
                pick(20) == 0 ? "NEW-" + std::to_string(pick(kNewSkus)) : "sku" + std::to_string(pick(500));
            text += "#B" + std::to_string(100000 + order) + "," + date + ",paid,顧客" + std::to_string(pick(5000)) +
                    "," + sku + "," + std::to_string(1 + pick(3)) + "," + std::to_string(500 + pick(20000)) +
                    ".00,100.00,500.00\n";
        }
    }
    return text;
}

struct Shop {
    platform::MemoryPlatform platform{"", nullptr};
    db::Database database{db::browserDbOpener(), platform};
    data::Repository repository{database};
    data::DataStore store{repository, calc::computeUnitCost};
    backup::Backups backups{database, repository, store, platform, [] { return std::chrono::system_clock::now(); }};
    api::CommandRegistry commands;
    Id plainFrom = 0;                         // below the ids of:
    std::vector<db::SqlStatement> plainRows;  // the rows the import writes, as plain statements

    Shop() {
        database.execInTransaction(bench::shopStatements(bench::makeShopData()));
        database.exec("DELETE FROM sync_outbox");
        api::registerBackupCommands(commands, backups, repository, store, platform, {}, nullptr);
        const std::string text = importFile();
        platform.writeBinaryFile(kPath, platform::Bytes(text.begin(), text.end()));
        store.refresh();
        plainFrom = db::newId();
        makePlainRows(text);
    }

    // The import's products, orders and lines with the same values, the products matched by SKU
    // as the import matches them, each with a new id.
    void makePlainRows(const std::string& text) {
        std::unordered_map<std::string, Id> bySku;
        for (const auto& product : store.data().products) bySku[backup::lowerAscii(product.sku)] = product.id;
        const std::string stamp = "2025-01-01T00:00:00.000Z";
        for (const auto& order : backup::parseShopifyCsv(text, "2025-01-01").orders) {
            const Id orderId = db::newId();
            plainRows.push_back(
                {"INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
                 "customer_name, shipping_income, discount, payment_fee, memo, created_at, updated_at) "
                 "VALUES (?, ?, ?, 'paid', 'Shopify', 'Shopify Payments', ?, ?, ?, 0, ?, ?, ?)",
                 {orderId, order.orderNumber, order.date, order.customer, Yen(order.shipping), Yen(order.discount),
                  std::string("Shopify CSVから取り込み"), stamp, stamp}});
            for (const auto& item : order.items) {
                auto [known, added] = bySku.try_emplace(backup::lowerAscii(item.sku), 0);
                if (added) {
                    known->second = db::newId();
                    plainRows.insert(plainRows.begin(),
                                     {"INSERT INTO products (id, sku, name, memo, price, is_active, cost_method, "
                                      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 'per_unit', ?, ?)",
                                      {known->second, item.sku, item.sku, std::string("Shopify CSVから自動作成"),
                                       Yen(item.unitPrice), stamp, stamp}});
                }
                plainRows.push_back(
                    {"INSERT INTO order_items (id, order_id, product_id, variant, quantity, "
                     "unit_price, created_at, updated_at) VALUES (?, ?, ?, '', ?, ?, ?, ?)",
                     {db::newId(), orderId, known->second, item.quantity, Yen(item.unitPrice), stamp, stamp}});
            }
        }
    }

    // Removes the rows written since `mark` (ids only grow) and reloads the store.
    void rollBack(Id mark) {
        for (const char* table : {"order_items", "orders", "products"}) {
            database.exec("DELETE FROM " + std::string(table) + " WHERE id > ?", {mark});
        }
        database.exec("DELETE FROM sync_outbox");
        store.refresh();
    }
};

Shop& shop() {
    static Shop instance;
    return instance;
}

void BM_ImportCommand(benchmark::State& state) {
    auto& s = shop();
    const auto& import = *s.commands.find("import.shopifyFile");
    for (auto _ : state) {
        const Id mark = db::newId();
        const json answer = import(json{{"path", kPath}});
        state.PauseTiming();
        if (answer["orders"] != kOrders || s.store.status().error || s.store.data().orders.size() < kOrders) {
            state.SkipWithError("the import did not bring its orders in");
        }
        s.rollBack(mark);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCommand)->Unit(benchmark::kMillisecond);

void BM_PlainInserts(benchmark::State& state) {
    auto& s = shop();
    for (auto _ : state) {
        s.database.execInTransaction(s.plainRows);
        state.PauseTiming();
        s.rollBack(s.plainFrom);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(
        argc, argv, [] { shop(); },
        {{"BM_PlainInserts", "plain inserts of the same rows in one transaction", {"BM_ImportCommand"}}});
}
