// Period analytics over a large generated data set, each timed against one plain pass that only
// sums quantity * unit price over the same order lines. The data set is written to a database and
// loaded through the real data store, so the analytics read the records as the program holds
// them. After the run a table gives each time as a multiple of that pass, and a second one the
// screens' commands (the dashboard's figures, the sales screen's lines and totals, the products,
// inventory and product detail screens' figures) as multiples of one SQLite aggregate query over
// the same lines (revenue per product, orders joined to their lines).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/analytics_commands.h"
#include "core/api/list_commands.h"
#include "core/calc/analytics.h"
#include "core/calc/dashboard.h"
#include "core/calc/stock.h"
#include "core/calc/unit_cost.h"
#include "core/data/data_store.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"
#include "generated_shop.h"
#include "ratio_reporter.h"

namespace {

using namespace velmora;
using namespace velmora::calc;

// A shop as the program holds it: written, then read by a full refresh of the data store.
struct LoadedShop {
    velmora::platform::MemoryPlatform platform{"", nullptr};
    velmora::db::Database database{velmora::db::browserDbOpener(), platform};
    velmora::data::Repository repository{database};
    velmora::data::DataStore store{repository, computeUnitCost};
    velmora::api::CommandRegistry commands;

    explicit LoadedShop(const LoadedData& data) {
        database.execInTransaction(velmora::bench::shopStatements(data));
        store.refresh();
        if (!store.status().loaded)
            throw std::runtime_error("the shop did not load: " + store.status().error.value_or(""));
        velmora::api::registerAnalyticsCommands(commands, store, repository);
        velmora::api::registerListCommands(commands, store);
    }
};

LoadedShop& loadedShop() {
    static LoadedShop shop(velmora::bench::makeShopData());
    return shop;
}

// A shop of one product and nothing else.
LoadedShop& emptyShop() {
    static LoadedShop shop([] {
        LoadedData data;
        Product product;
        product.id = 1;
        product.name = "商品";
        product.costMethod = "per_unit";
        data.products = {product};
        data.costItemsByProduct[1];
        data.batchesByProduct[1];
        return data;
    }());
    return shop;
}

const LoadedData& shopData() { return loadedShop().store.data(); }

void BM_PlainPass(benchmark::State& state) {
    for (auto _ : state) {
        Yen sum = 0;
        const auto& orders = shopData().orders;
        for (std::size_t k = 0; k < orders.size(); ++k) {
            for (const auto& line : orders.lines(k)) sum += line.quantity * line.unitPrice;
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

// The inventory table, as the stock list works it out after each change of the store.
void BM_stockRows(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stockRows(shopData()));
}

// The screens' figures as their commands answer them.
void runCommand(benchmark::State& state, const char* name, const nlohmann::json& args) {
    const auto* command = loadedShop().commands.find(name);
    for (auto _ : state) benchmark::DoNotOptimize((*command)(args));
}

void BM_productCardsCommand(benchmark::State& state) {
    runCommand(state, "analytics.productCards", nlohmann::json::object());
}

// The product with the most pieces sold.
void BM_productDetailOfBestSeller(benchmark::State& state) {
    const auto& sold = shopData().soldByProduct;
    const auto best =
        std::max_element(sold.begin(), sold.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    runCommand(state, "analytics.productDetailMetrics", {{"productId", best->first}});
}

// What SQLite alone takes to sum the same lines by product.
void BM_SqliteRevenueByProduct(benchmark::State& state) {
    auto& database = loadedShop().database;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            database.select("SELECT oi.product_id, SUM(oi.quantity * oi.unit_price) FROM orders o "
                            "JOIN order_items oi ON oi.order_id = o.id GROUP BY oi.product_id"));
    }
}

// What a full load of the orders costs besides: the order and line figures derived.
void BM_deriveOrderFigures(benchmark::State& state) {
    const std::vector<Order> records(shopData().orders.begin(), shopData().orders.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Order> copy = records;
        state.ResumeTiming();
        benchmark::DoNotOptimize(velmora::data::OrderList(std::move(copy)).lineFigures().data());
    }
}

// The shared expenses split by revenue or by pieces over the products sold, as profitByProduct
// splits them (manual ratios left out: they name a few products only).
struct SharedSplitCase {
    std::vector<ProductRevenueRow> rows = productRevenueAndQuantity(shopData(), allTime());
    std::vector<std::pair<Yen, bool>> expenses;  // amount, by revenue (else by pieces)

    SharedSplitCase() {
        for (const auto& e : shopData().expenses) {
            if (e.isCommon && (e.allocationMethod == "revenue" || e.allocationMethod == "quantity")) {
                expenses.emplace_back(e.amount, e.allocationMethod == "revenue");
            }
        }
    }
};

const SharedSplitCase& sharedSplitCase() {
    static const SharedSplitCase c;
    return c;
}

// The shared expenses of the whole time split as profitByProduct splits them: floor of
// amount * weight / total by an exact division per product, the yen left over to the largest rests.
void BM_sharedExpenseSplit(benchmark::State& state) {
    const auto& c = sharedSplitCase();
    for (auto _ : state) {
        CommonExpenseSplitter splitter(c.rows);
        std::vector<Yen> allocated(c.rows.size(), 0);
        for (const auto& [amount, byRevenue] : c.expenses) {
            splitter.addTo(amount, byRevenue ? "revenue" : "quantity", {}, allocated);
        }
        benchmark::DoNotOptimize(allocated.data());
    }
}

// Every figure of the dashboard for a chart range, as its one command answers them.
void BM_dashboardAll(benchmark::State& state) {
    runCommand(state, "analytics.dashboard", {{"range", "all"}, {"metric", "netProfit"}});
}
void BM_dashboard30d(benchmark::State& state) {
    runCommand(state, "analytics.dashboard", {{"range", "30d"}, {"metric", "netProfit"}});
}

// The dashboard asked again after a quick sale of today (the sale before it deleted), as the page
// asks when the store's version rises: the kept figures work out the sale's date again.
void dashboardAfterQuickSale(benchmark::State& state, LoadedShop& shop, const char* range) {
    const auto* dashboard = shop.commands.find("analytics.dashboard");
    const nlohmann::json args = {{"range", range}, {"metric", "netProfit"}};
    (*dashboard)(args);
    const Id product = shop.store.data().products.front().id;
    std::optional<Id> sale;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (sale) shop.repository.deleteOrder(*sale);
        velmora::Order input;
        input.orderNumber = "#quick-" + std::to_string(++n);
        input.orderDate = formatIsoDate(todayLocal());
        input.status = "paid";
        input.items = {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 1000}};
        sale = shop.repository.createOrder(input);
        shop.store.refreshSales();
        state.ResumeTiming();
        benchmark::DoNotOptimize((*dashboard)(args));
    }
    if (sale) shop.repository.deleteOrder(*sale);
    shop.store.refreshSales();
}
void BM_dashboardAllAfterSale(benchmark::State& state) { dashboardAfterQuickSale(state, loadedShop(), "all"); }
void BM_dashboard30dAfterSale(benchmark::State& state) { dashboardAfterQuickSale(state, loadedShop(), "30d"); }
void BM_dashboardAllAfterSaleEmpty(benchmark::State& state) { dashboardAfterQuickSale(state, emptyShop(), "all"); }
void BM_dashboard30dAfterSaleEmpty(benchmark::State& state) { dashboardAfterQuickSale(state, emptyShop(), "30d"); }

// The same figures worked out afresh over the loaded data, as every answer was before they were
// kept by date.
void BM_dashboardAllAfresh(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeDashboard(shopData(), {.rangeKey = "all", .rankingMetric = "netProfit"}));
    }
}

// The quick sale's write and the store's refresh after it, which notes the touched date.
void quickSaleWrite(benchmark::State& state, LoadedShop& shop) {
    const Id product = shop.store.data().products.front().id;
    int n = 0;
    for (auto _ : state) {
        velmora::Order input;
        input.orderNumber = "#write-" + std::to_string(++n);
        input.orderDate = formatIsoDate(todayLocal());
        input.status = "paid";
        input.items = {{.productId = product, .variant = "", .quantity = 1, .unitPrice = 1000}};
        const Id id = shop.repository.createOrder(input);
        shop.store.refreshSales();
        state.PauseTiming();
        shop.repository.deleteOrder(id);
        shop.store.refreshSales();
        state.ResumeTiming();
    }
}
void BM_quickSaleWrite(benchmark::State& state) { quickSaleWrite(state, loadedShop()); }
void BM_quickSaleWriteEmpty(benchmark::State& state) { quickSaleWrite(state, emptyShop()); }

// The sales screen's first window with its totals for a search of product names. Each run searches
// another text, so no selection kept from the run before answers it.
void BM_salesShownSearch(benchmark::State& state) {
    const auto* command = loadedShop().commands.find("store.list");
    const std::string names[] = {"商品1", "商品2", "商品3", "商品4"};
    std::size_t run = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            (*command)({{"list", "salesShown"}, {"search", names[run++ % 4]}, {"offset", 0}, {"limit", 100}}));
    }
}

BENCHMARK(BM_SqliteRevenueByProduct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboardAllAfterSale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboard30dAfterSale)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboardAllAfterSaleEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboard30dAfterSaleEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboardAllAfresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_quickSaleWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_quickSaleWriteEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboardAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dashboard30d)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_salesShownSearch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sharedExpenseSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productProfitRanking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_monthOverMonthStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeMonthlySummary)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_drawPlanReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stockRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_deriveOrderFigures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computePeriodStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productRevenueAndQuantity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_profitByProduct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeTimeSeriesByMonth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeExpenseBreakdown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_computeProductDetailMetrics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productCardsCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_productDetailOfBestSeller)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::runWithRatios(
        argc, argv,
        [] {
            shopData();
            emptyShop();
        },
        {{"BM_PlainPass", "the plain pass", {}},
         {"BM_dashboardAllAfterSaleEmpty",
          "the dashboard (all) after a quick sale in the empty shop",
          {"BM_dashboardAllAfterSale", "BM_dashboardAllAfresh"}},
         {"BM_dashboard30dAfterSaleEmpty",
          "the dashboard (30d) after a quick sale in the empty shop",
          {"BM_dashboard30dAfterSale"}},
         {"BM_quickSaleWriteEmpty", "the quick sale's write and refresh in the empty shop", {"BM_quickSaleWrite"}},
         {"BM_SqliteRevenueByProduct",
          "the SQLite revenue-per-product query over the same lines",
          {"BM_dashboardAll", "BM_dashboard30d", "BM_salesShownSearch", "BM_sharedExpenseSplit", "BM_profitByProduct",
           "BM_computePeriodStats", "BM_productCardsCommand", "BM_stockRows", "BM_productDetailOfBestSeller"}}});
}
