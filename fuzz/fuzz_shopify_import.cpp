// The Shopify reader and the import on any bytes: every line taken is within the bounds and
// dated by a calendar day, and the import writes every order or, when it fails, nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/backup/shopify_csv.h"
#include "core/backup/shopify_import.h"
#include "core/calc/dates.h"
#include "core/data/repository.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

using namespace velmora;

namespace {

// Counts one table's rows; the table name is spliced straight into the SQL, so only the fixed
// table names used below are ever passed.
std::int64_t count(db::Database& database, const std::string& table) {
    return database.select("SELECT count(*) AS n FROM " + table).at(0)["n"].get<std::int64_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = backup::parseShopifyCsv(text, "2025-01-01");
    const auto& orders = parsed.orders;
    std::int64_t items = 0;
    for (const auto& order : orders) {
        // Every order the reader hands out must have a number starting with '#', at least one
        // item, and a date that parseIsoDate accepts; any other order aborts the run.
        if (!order.orderNumber.starts_with('#') || order.items.empty() || !calc::parseIsoDate(order.date)) std::abort();
        // The checks are written as negated comparisons so that a NaN amount fails them too: NaN
        // >= 0 is false, and so is NaN <= MAX_IMPORT_AMOUNT.
        if (!(order.discount >= 0) || !(order.discount <= backup::MAX_IMPORT_AMOUNT) ||
            !(std::abs(order.shipping) <= backup::MAX_IMPORT_AMOUNT))
            std::abort();
        for (const auto& item : order.items)
            if (item.quantity < 1 || item.quantity > backup::MAX_IMPORT_QUANTITY ||
                !(std::abs(item.unitPrice) <= backup::MAX_IMPORT_AMOUNT))
                std::abort();
        // The items are summed over all orders so the total can be compared with the reader's own
        // line count: each line taken must land in exactly one order.
        items += std::int64_t(order.items.size());
    }
    if (items != parsed.lines) std::abort();
    // With no orders there is nothing to import, so inputs that yield none never build or touch
    // the static database.
    if (orders.empty()) return 0;

    // One database for every run, emptied after each: an order already there, so that inputs
    // naming it fail part-way through.
    static platform::MemoryPlatform platform("/nonexistent", {});
    static db::Database database(db::browserDbOpener(), platform);
    static data::Repository repository(database);
    // The static initializer runs once per process, so the order numbered #1001 is created a
    // single time; the clean-up below keeps it, and any input naming it meets it on every run.
    static const bool seeded = [] {
        Order existing;
        existing.orderNumber = "#1001";
        existing.orderDate = "2025-01-01";
        existing.status = "paid";
        repository.createOrder(existing);
        return true;
    }();
    (void)seeded;
    // These counts are taken after the previous run's clean-up, so they always describe the seeded
    // state.
    const auto ordersBefore = count(database, "orders"), productsBefore = count(database, "products");
    const auto linesBefore = count(database, "order_items");
    try {
        const auto result = backup::importShopifyOrders(orders, repository);
        // On success, the orders and products tables each grow by exactly the counts the import
        // reports.
        if (count(database, "orders") != ordersBefore + result.orders ||
            count(database, "products") != productsBefore + result.products)
            std::abort();
    } catch (const std::exception&) {
        // On failure, no table may have changed at all; any row left from a part-way write would
        // raise one of these counts.
        if (count(database, "orders") != ordersBefore || count(database, "products") != productsBefore ||
            count(database, "order_items") != linesBefore)
            std::abort();
    }
    // Cleared in one transaction after every run: all order lines, products and outbox rows go,
    // and only the seeded order stays, so every input starts from the same rows.
    database.execInTransaction({{"DELETE FROM order_items", {}},
                                {"DELETE FROM orders WHERE order_number <> '#1001'", {}},
                                {"DELETE FROM products", {}},
                                {"DELETE FROM sync_outbox", {}}});
    return 0;
}
