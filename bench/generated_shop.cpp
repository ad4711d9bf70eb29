/*
 * Generates a repeatable shop as LoadedData in memory, and turns any LoadedData into the INSERT
 * statements that write it. makeShopData draws every value from one fixed-seed generator and one
 * id counter. It builds the products with their cost items, lots and unit costs, then the orders
 * and their lines, the quantities sold, the expenses, the inventory entries and the draws. Orders
 * and expenses are put newest first. All dates fall in the three years up to the day the program
 * starts, so the data moves with the calendar. shopStatements writes each product's cost items and
 * lots right after that product, then the orders with their lines, the expenses, the inventory
 * entries and the draws.
 */
#include "generated_shop.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/calc/dates.h"
#include "core/calc/unit_cost.h"

namespace velmora::bench {

using namespace velmora::calc;

namespace {

constexpr int kProducts = 500;
// VELMORA_BENCH_LINES sets another number (1000000 for instance).
int orderLines() {
    const char* lines = std::getenv("VELMORA_BENCH_LINES");
    return lines ? std::max(1, std::atoi(lines)) : 100000;
}
constexpr int kExpenses = 5000;
constexpr int kInventoryEntries = 2000;
constexpr int kDraws = 500;
// One in ten expenses is shared over the products (rent, utilities, tools and the like).
constexpr int kCommonExpenseEvery = 10;

// Sorts newest first, equal dates by id descending, as the store lists them, and copies every
// record anew in that order: the store builds its records row by row from the query results, so
// their memory follows the list order.
template <class Record, class DateOf>
void putInStoreOrder(std::vector<Record>& records, DateOf dateOf) {
    // ISO dates compare as text in date order. Of two orders on the same day, id 9 comes before id
    // 5.
    std::sort(records.begin(), records.end(), [&](const Record& a, const Record& b) {
        return dateOf(a) != dateOf(b) ? dateOf(a) > dateOf(b) : a.id > b.id;
    });
    std::vector<Record> copied;
    copied.reserve(records.size());
    for (const auto& record : records) copied.push_back(record);
    records = std::move(copied);
}
// kFirstDay is today less 1,094 days, so anyDate's offsets of 0 to 1,094 end on today. It is set
// once, when the program starts.
constexpr int kDays = 3 * 365;
// Three years up to today, so that the ranges the screens start on ("30d", this month) hold data.
const CivilDate kFirstDay = addDays(todayLocal(), -(kDays - 1));

// A 64-bit engine with a fixed seed. The standard fixes the engine's sequence, but
// uniform_int_distribution may map it differently from one standard library to another.
struct Generator {
    std::mt19937_64 random{20240601};

    // Both bounds are included: between(1, 5) gives 1 to 5.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    // True for percent of the 100 equally likely rolls: chance(20) holds for rolls 1 to 20.
    bool chance(int percent) { return between(1, 100) <= percent; }
    std::string anyDate() { return formatIsoDate(addDays(kFirstDay, between(0, kDays - 1))); }
};

constexpr const char* kStamp = "2025-01-01T00:00:00.000Z";

// An unset id becomes SQL NULL rather than 0.
db::SqlValue optionalId(const std::optional<Id>& id) { return id ? db::SqlValue(*id) : db::SqlValue(nullptr); }

}  // namespace

LoadedData makeShopData() {
    Generator gen;
    LoadedData data;
    // One counter for every record type keeps all ids distinct across types.
    Id nextId = 1'000'000;

    std::vector<Id> productIds;
    for (int p = 0; p < kProducts; ++p) {
        Product product;
        product.id = nextId++;
        product.productId = "P-" + std::to_string(p);
        product.name = "商品" + std::to_string(p);
        product.sku = "SKU" + std::to_string(p);
        product.price = gen.between(500, 20000);
        // Cost methods cycle per_unit, weighted, both by p mod 3.
        product.costMethod = p % 3 == 0 ? "per_unit" : p % 3 == 1 ? "weighted" : "both";
        product.breakEvenInitialCost = gen.between(0, 500000);
        auto& items = data.costItemsByProduct[product.id];
        for (int i = 0; i < 3; ++i) {
            items.push_back({nextId++, product.id, "材料" + std::to_string(i), gen.between(10, 2000), i});
        }
        auto& batches = data.batchesByProduct[product.id];
        for (int b = 0; b < 2; ++b) {
            ProductionBatch batch;
            batch.id = nextId++;
            batch.productId = product.id;
            batch.batchName = "ロット" + std::to_string(b);
            batch.quantity = gen.between(20, 500);
            for (int c = 0; c < 2; ++c)
                batch.costItems.push_back({nextId++, batch.id, "加工", gen.between(1000, 200000), c});
            batches.push_back(batch);
        }
        // Both lists are complete here, so the unit cost sees all three items and both lots with
        // their two cost lines each.
        data.unitCosts[product.id] = computeUnitCost(product.costMethod, items, batches);
        productIds.push_back(product.id);
        data.products.push_back(std::move(product));
    }

    static const char* kStatuses[] = {"paid", "pending", "refunded", "cancelled"};
    std::vector<Order> orders;
    const int orderLineCount = orderLines();
    int lines = 0;
    while (lines < orderLineCount) {
        Order order;
        order.id = nextId++;
        order.orderNumber = "#" + std::to_string(order.id);
        order.orderDate = gen.anyDate();
        const auto roll = gen.between(1, 100);
        // Rolls 1 to 85 give paid, 86 to 93 pending, 94 to 97 refunded and 98 to 100 cancelled:
        // 85, 8, 4 and 3 percent.
        order.status = kStatuses[roll <= 85 ? 0 : roll <= 93 ? 1 : roll <= 97 ? 2 : 3];
        order.channel = "Shopify";
        order.paymentMethod = "カード";
        order.customerName = "顧客" + std::to_string(gen.between(1, 5000));
        // 1 to 5 lines, cut to what is left so the total is exactly orderLineCount. With 99,998 of
        // 100,000 made and a roll of 4, the order gets 2 lines.
        const int count = static_cast<int>(std::min<std::int64_t>(gen.between(1, 5), orderLineCount - lines));
        Yen goods = 0;
        for (int i = 0; i < count; ++i) {
            OrderItem item;
            item.id = nextId++;
            item.orderId = order.id;
            item.productId = productIds[gen.between(0, kProducts - 1)];
            item.quantity = gen.between(1, 4);
            item.unitPrice = gen.between(500, 20000);
            goods += item.quantity * item.unitPrice;
            order.items.push_back(item);
        }
        lines += count;
        if (gen.chance(20)) order.discount = gen.between(100, 2000);
        if (gen.chance(50)) order.shippingIncome = gen.between(300, 1200);
        // A 3.6 percent fee, rounded down: goods of 12,345 yen give 444,420 / 1000 = 444.
        if (gen.chance(60)) order.paymentFee = goods * 36 / 1000;
        orders.push_back(std::move(order));
    }
    putInStoreOrder(orders, [](const Order& o) -> const std::string& { return o.orderDate; });
    data.orders = std::move(orders);
    for (const auto& order : data.orders) {
        // Paid and pending orders count as sold; cancelled and refunded ones do not.
        if (order.status == "cancelled" || order.status == "refunded") continue;
        for (const auto& item : order.items) data.soldByProduct[item.productId] += item.quantity;
    }

    static const char* kCategories[] = {"材料費", "外注費",   "広告宣伝費", "送料",
                                        "通信費", "地代家賃", "消耗品費",   "支払手数料"};
    static const char* kMethods[] = {"revenue", "quantity", "manual"};
    for (int e = 0; e < kExpenses; ++e) {
        Expense expense;
        expense.id = nextId++;
        expense.expenseDate = gen.anyDate();
        expense.amount = gen.between(100, 300000);
        // Five percent of expenses get no category. The rest take ids 1 to 8, the first four
        // variable and the others fixed.
        if (!gen.chance(5)) {
            const auto category = gen.between(0, 7);
            expense.categoryId = category + 1;
            expense.categoryName = kCategories[category];
            expense.categoryKind = category < 4 ? "variable" : "fixed";
        }
        if (e % kCommonExpenseEvery == 0) {
            expense.isCommon = true;
            expense.allocationMethod = kMethods[gen.between(0, 2)];
            if (expense.allocationMethod == "manual") {
                for (int r = 0; r < 4; ++r) {
                    // Keys are product ids as text, with weights 1 to 10. A product drawn twice
                    // keeps its last weight, so there may be fewer than four keys.
                    expense.allocationRatios[std::to_string(productIds[gen.between(0, kProducts - 1)])] =
                        static_cast<double>(gen.between(1, 10));
                }
            }
        } else {
            expense.allocationMethod = "none";
            // Three in ten of the other expenses are tied to one product.
            if (gen.chance(30)) expense.productId = productIds[gen.between(0, kProducts - 1)];
        }
        data.expenses.push_back(std::move(expense));
    }
    putInStoreOrder(data.expenses, [](const Expense& e) -> const std::string& { return e.expenseDate; });

    static const char* kTypes[] = {"in", "return", "damage", "sample", "adjustment"};
    for (int i = 0; i < kInventoryEntries; ++i) {
        InventoryEntry entry;
        entry.id = nextId++;
        entry.productId = productIds[gen.between(0, kProducts - 1)];
        entry.entryDate = gen.anyDate();
        entry.type = kTypes[gen.between(0, 4)];
        // Adjustments subtract 1 to 20 units; the other types add 1 to 200.
        entry.quantity = entry.type == "adjustment" ? -gen.between(1, 20) : gen.between(1, 200);
        data.inventoryEntries.push_back(std::move(entry));
    }
    for (int i = 0; i < kDraws; ++i) {
        data.draws.push_back({nextId++, gen.anyDate(), gen.chance(85) ? "draw" : "repay", gen.between(10000, 300000),
                              "振込", "", "", ""});
    }
    return data;
}

std::vector<db::SqlStatement> shopStatements(const LoadedData& shop) {
    std::vector<db::SqlStatement> statements;
    for (const auto& product : shop.products) {
        statements.push_back(
            {"INSERT INTO products (id, product_id, sku, name, price, cost_method, "
             "break_even_initial_cost, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {product.id, product.productId, product.sku, product.name, product.price, product.costMethod,
              product.breakEvenInitialCost, kStamp, kStamp}});
        // at() needs every product to have entries in both maps, and makeShopData gives each one
        // both. Each product's rows follow it directly.
        for (const auto& item : shop.costItemsByProduct.at(product.id))
            statements.push_back(
                {"INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {item.id, item.productId, item.label, item.unitAmount, item.sortOrder, kStamp, kStamp}});
        for (const auto& batch : shop.batchesByProduct.at(product.id)) {
            statements.push_back(
                {"INSERT INTO production_batches (id, product_id, batch_name, quantity, note, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {batch.id, batch.productId, batch.batchName, batch.quantity, batch.note, kStamp, kStamp}});
            for (const auto& item : batch.costItems)
                statements.push_back(
                    {"INSERT INTO batch_cost_items (id, batch_id, label, amount, sort_order, "
                     "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {item.id, item.batchId, item.label, item.amount, item.sortOrder, kStamp, kStamp}});
        }
    }
    for (const auto& order : shop.orders) {
        statements.push_back(
            {"INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, "
             "customer_name, shipping_income, discount, payment_fee, memo, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {order.id, order.orderNumber, order.orderDate, order.status, order.channel, order.paymentMethod,
              order.customerName, order.shippingIncome, order.discount, order.paymentFee, order.memo, kStamp, kStamp}});
        for (const auto& item : order.items)
            statements.push_back(
                {"INSERT INTO order_items (id, order_id, product_id, variant, quantity, unit_price, "
                 "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {item.id, item.orderId, item.productId, item.variant, item.quantity, item.unitPrice, kStamp, kStamp}});
    }
    for (const auto& expense : shop.expenses) {
        // Because ratios starts as an empty object, an expense without ratios is stored as {}
        // rather than null.
        nlohmann::json ratios = nlohmann::json::object();
        for (const auto& [product, ratio] : expense.allocationRatios) ratios[product] = ratio;
        statements.push_back(
            {"INSERT INTO expenses (id, expense_date, amount, category_id, payee, payment_method, "
             "product_id, batch_id, is_common, allocation_method, allocation_ratios, created_at, "
             "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {expense.id, expense.expenseDate, expense.amount, optionalId(expense.categoryId), expense.payee,
              expense.paymentMethod, optionalId(expense.productId), optionalId(expense.batchId),
              std::int64_t{expense.isCommon ? 1 : 0}, expense.allocationMethod, ratios.dump(), kStamp, kStamp}});
    }
    for (const auto& entry : shop.inventoryEntries)
        statements.push_back(
            {"INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity, note, "
             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {entry.id, entry.productId, entry.entryDate, entry.type, entry.quantity, entry.note, kStamp, kStamp}});
    for (const auto& draw : shop.draws)
        statements.push_back(
            {"INSERT INTO draws (id, draw_date, kind, amount, method, note, created_at, updated_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {draw.id, draw.drawDate, draw.kind, draw.amount, draw.method, draw.note, kStamp, kStamp}});
    return statements;
}

}  // namespace velmora::bench
