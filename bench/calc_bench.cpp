// Period analytics over a large generated data set, each timed against one plain pass that only
// sums quantity * unit price over the same order lines. The data set is written to a database and
// loaded through the real data store, so the analytics read the records as the program holds
// them. After the run a table gives each time as a multiple of that pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/calc/analytics.h"
#include "core/calc/dates.h"
#include "core/api/analytics_commands.h"
#include "core/calc/unit_cost.h"
#include "core/data/data_store.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"
#include "ratio_reporter.h"

namespace {

using namespace velmora;
using namespace velmora::calc;

constexpr int kProducts = 500;
constexpr int kOrderLines = 100000;
constexpr int kExpenses = 5000;
constexpr int kInventoryEntries = 2000;
constexpr int kDraws = 500;
// One in ten expenses is shared over the products (rent, utilities, tools and the like).
constexpr int kCommonExpenseEvery = 10;

const CivilDate kFirstDay{2022, 1, 1};

constexpr int kDays = 3 * 365;

struct Generator {
  std::mt19937_64 random{20240601};

  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  std::string anyDate() { return formatIsoDate(addDays(kFirstDay, between(0, kDays - 1))); }
};

LoadedData makeData() {
  Generator gen;
  LoadedData data;
  Id nextId = 1'000'000;

  std::vector<Id> productIds;
  for (int p = 0; p < kProducts; ++p) {
    Product product;
    product.id = nextId++;
    product.productId = "P-" + std::to_string(p);
    product.name = "商品" + std::to_string(p);
    product.sku = "SKU" + std::to_string(p);
    product.price = gen.between(500, 20000);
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
      for (int c = 0; c < 2; ++c) batch.costItems.push_back({nextId++, batch.id, "加工", gen.between(1000, 200000), c});
      batches.push_back(batch);
    }
    data.unitCosts[product.id] = computeUnitCost(product.costMethod, items, batches);
    productIds.push_back(product.id);
    data.products.push_back(std::move(product));
  }

  static const char* kStatuses[] = {"paid", "pending", "refunded", "cancelled"};
  std::vector<Order> orders;
  int lines = 0;
  while (lines < kOrderLines) {
    Order order;
    order.id = nextId++;
    order.orderNumber = "#" + std::to_string(order.id);
    order.orderDate = gen.anyDate();
    const auto roll = gen.between(1, 100);
    order.status = kStatuses[roll <= 85 ? 0 : roll <= 93 ? 1 : roll <= 97 ? 2 : 3];
    order.channel = "Shopify";
    order.paymentMethod = "カード";
    order.customerName = "顧客" + std::to_string(gen.between(1, 5000));
    const int count = static_cast<int>(std::min<std::int64_t>(gen.between(1, 5), kOrderLines - lines));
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
    if (gen.chance(60)) order.paymentFee = goods * 36 / 1000;
    orders.push_back(std::move(order));
  }
  data.orders = std::move(orders);
  for (const auto& order : data.orders) {
    if (order.status == "cancelled" || order.status == "refunded") continue;
    for (const auto& item : order.items) data.soldByProduct[item.productId] += item.quantity;
  }

  static const char* kCategories[] = {"材料費", "外注費", "広告宣伝費", "送料", "通信費", "地代家賃", "消耗品費", "支払手数料"};
  static const char* kMethods[] = {"revenue", "quantity", "manual"};
  for (int e = 0; e < kExpenses; ++e) {
    Expense expense;
    expense.id = nextId++;
    expense.expenseDate = gen.anyDate();
    expense.amount = gen.between(100, 300000);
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
          expense.allocationRatios[std::to_string(productIds[gen.between(0, kProducts - 1)])] =
              static_cast<double>(gen.between(1, 10));
        }
      }
    } else {
      expense.allocationMethod = "none";
      if (gen.chance(30)) expense.productId = productIds[gen.between(0, kProducts - 1)];
    }
    data.expenses.push_back(std::move(expense));
  }

  static const char* kTypes[] = {"in", "return", "damage", "sample", "adjustment"};
  for (int i = 0; i < kInventoryEntries; ++i) {
    InventoryEntry entry;
    entry.id = nextId++;
    entry.productId = productIds[gen.between(0, kProducts - 1)];
    entry.entryDate = gen.anyDate();
    entry.type = kTypes[gen.between(0, 4)];
    entry.quantity = entry.type == "adjustment" ? -gen.between(1, 20) : gen.between(1, 200);
    data.inventoryEntries.push_back(std::move(entry));
  }
  for (int i = 0; i < kDraws; ++i) {
    data.draws.push_back({nextId++, gen.anyDate(), gen.chance(85) ? "draw" : "repay",
                          gen.between(10000, 300000), "振込", "", "", ""});
  }
  return data;
}

// The generated records written to browser mode's in-memory database with plain inserts.
void writeShop(const LoadedData& data, velmora::db::Database& database) {
  using velmora::db::SqlStatement;
  const std::string now = "2025-03-01T09:30:00.000Z";
  std::vector<SqlStatement> rows;
  for (const auto& p : data.products) {
    rows.push_back({"INSERT INTO products (id, product_id, sku, name, price, cost_method, break_even_initial_cost, "
                    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {p.id, p.productId, p.sku, p.name, p.price, p.costMethod, p.breakEvenInitialCost, now, now}});
    for (const auto& c : data.costItemsByProduct.at(p.id)) {
      rows.push_back({"INSERT INTO product_cost_items (id, product_id, label, unit_amount, sort_order) "
                      "VALUES (?, ?, ?, ?, ?)", {c.id, c.productId, c.label, c.unitAmount, c.sortOrder}});
    }
    for (const auto& b : data.batchesByProduct.at(p.id)) {
      rows.push_back({"INSERT INTO production_batches (id, product_id, batch_name, quantity) VALUES (?, ?, ?, ?)",
                      {b.id, b.productId, b.batchName, b.quantity}});
      for (const auto& c : b.costItems) {
        rows.push_back({"INSERT INTO batch_cost_items (id, batch_id, label, amount, sort_order) VALUES (?, ?, ?, ?, ?)",
                        {c.id, c.batchId, c.label, c.amount, c.sortOrder}});
      }
    }
  }
  // In the order the orders were entered (by id), as a shop's database grows.
  std::vector<const Order*> entered;
  for (const auto& o : data.orders) entered.push_back(&o);
  std::sort(entered.begin(), entered.end(), [](const Order* a, const Order* b) { return a->id < b->id; });
  for (const Order* o : entered) {
    rows.push_back({"INSERT INTO orders (id, order_number, order_date, status, channel, payment_method, customer_name, "
                    "shipping_income, discount, payment_fee, created_at, updated_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {o->id, o->orderNumber, o->orderDate, o->status, o->channel, o->paymentMethod, o->customerName,
                     o->shippingIncome, o->discount, o->paymentFee, now, now}});
    for (const auto& i : o->items) {
      rows.push_back({"INSERT INTO order_items (id, order_id, product_id, quantity, unit_price) VALUES (?, ?, ?, ?, ?)",
                      {i.id, i.orderId, i.productId, i.quantity, i.unitPrice}});
    }
  }
  for (const auto& e : data.expenses) {
    nlohmann::json ratios = e.allocationRatios;
    rows.push_back({"INSERT INTO expenses (id, expense_date, amount, category_id, product_id, is_common, "
                    "allocation_method, allocation_ratios) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {e.id, e.expenseDate, e.amount,
                     e.categoryId ? velmora::db::SqlValue(*e.categoryId) : velmora::db::SqlValue(nullptr),
                     e.productId ? velmora::db::SqlValue(*e.productId) : velmora::db::SqlValue(nullptr),
                     std::int64_t{e.isCommon}, e.allocationMethod, ratios.dump()}});
  }
  for (const auto& i : data.inventoryEntries) {
    rows.push_back({"INSERT INTO inventory_entries (id, product_id, entry_date, type, quantity) VALUES (?, ?, ?, ?, ?)",
                    {i.id, i.productId, i.entryDate, i.type, i.quantity}});
  }
  for (const auto& d : data.draws) {
    rows.push_back({"INSERT INTO draws (id, draw_date, kind, amount, method) VALUES (?, ?, ?, ?, ?)",
                    {d.id, d.drawDate, d.kind, d.amount, d.method}});
  }
  database.execInTransaction(rows);
}

// The shop as the program holds it: written, then read by a full refresh of the data store.
struct LoadedShop {
  velmora::platform::MemoryPlatform platform{"", nullptr};
  velmora::db::Database database{velmora::db::browserDbOpener(), platform};
  velmora::data::Repository repository{database};
  velmora::data::DataStore store{repository, computeUnitCost};
  velmora::api::CommandRegistry commands;

  LoadedShop() {
    writeShop(makeData(), database);
    store.refresh();
    if (!store.status().loaded) throw std::runtime_error("the shop did not load: " + store.status().error.value_or(""));
    velmora::api::registerAnalyticsCommands(commands, store, repository);
  }
};

LoadedShop& loadedShop() {
  static LoadedShop shop;
  return shop;
}

const LoadedData& shopData() { return loadedShop().store.data(); }

void BM_PlainPass(benchmark::State& state) {
  for (auto _ : state) {
    Yen sum = 0;
    for (const auto& order : shopData().orders) {
      for (const auto& item : order.items) sum += item.quantity * item.unitPrice;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_computePeriodStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(computePeriodStats(shopData(), allTime()));
}

// The per-product pass of profitByProduct without its splits of discounts, fees and shared
// expenses: shows what those splits cost.
void BM_productRevenueAndQuantity(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(productRevenueAndQuantity(shopData(), allTime()));
}

void BM_profitByProduct(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(profitByProduct(shopData(), allTime()));
}

void BM_computeTimeSeriesByDay(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeTimeSeries(shopData(), allTime(), TimeGranularity::Day));
  }
}

void BM_computeTimeSeriesByMonth(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeTimeSeries(shopData(), allTime(), TimeGranularity::Month));
  }
}

void BM_computeExpenseBreakdown(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(computeExpenseBreakdown(shopData(), allTime()));
}

void BM_computeProductDetailMetrics(benchmark::State& state) {
  const Id productId = shopData().products[shopData().products.size() / 2].id;
  for (auto _ : state) benchmark::DoNotOptimize(computeProductDetailMetrics(shopData(), productId));
}

void BM_productProfitRanking(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(productProfitRanking(shopData(), allTime()));
}

void BM_monthOverMonthStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(monthOverMonthStats(shopData()));
}

void BM_computeMonthlySummary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(computeMonthlySummary(shopData(), allTime()));
}

void BM_drawPlanReport(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(drawPlanReport(shopData(), allTime(), 200000));
}

// The inventory table as its command answers it.
void BM_stockRowsCommand(benchmark::State& state) {
  const auto* command = loadedShop().commands.find("analytics.stockRows");
  for (auto _ : state) benchmark::DoNotOptimize((*command)(nlohmann::json::object()));
}

// What every change of the orders costs besides: the order and line figures derived again.
void BM_deriveOrderFigures(benchmark::State& state) {
  const std::vector<Order> records = shopData().orders.records();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Order> copy = records;
    state.ResumeTiming();
    benchmark::DoNotOptimize(velmora::data::OrderList(std::move(copy)).lineFigures().data());
  }
}

BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productProfitRanking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_monthOverMonthStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeMonthlySummary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawPlanReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stockRowsCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_deriveOrderFigures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computePeriodStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productRevenueAndQuantity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profitByProduct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeExpenseBreakdown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeProductDetailMetrics)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return velmora::bench::runWithRatios(argc, argv, [] { shopData(); },
                                       velmora::bench::RatioReporter("BM_PlainPass", "the plain pass"));
}
