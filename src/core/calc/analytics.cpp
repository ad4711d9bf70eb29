/*
 * Works out the period figures the header declares from LoadedData: summaries, per-product
 * profits, time series, expense breakdowns, month comparisons, product details and draw plans.
 * Orders are read through the order list's compact order and line figures. heldOrdersWithin
 * narrows the held positions by binary search when the list is in date order, and
 * forEachOrderInRange walks that span back to front while testing each order's date. sumLines adds
 * up an order's lines, using unit costs indexed by the line figures' product index. Shared
 * expenses of a range are split over the products sold through CommonExpenseSplitter, and yen sums
 * go through checkedAdd, checkedSub and checkedMul.
 */
#include "core/calc/analytics.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "core/calc/period.h"
#include "core/calc/stock.h"
#include "core/calc/unit_cost.h"
#include "core/primitives/arithmetic.h"
#include "core/primitives/id_index.h"

namespace velmora::calc {

namespace {

// Label for expenses with no category name or an empty one; a string literal lives for the whole
// program, so the views returned by expenseCategoryLabel stay valid.
constexpr std::string_view kUncategorised = "未分類";

// Copies, not references, each record whose date from `dateOf` lies in the range, keeping the
// records' order; the element type is the decayed type of an element of `records`.
template <class Records, class DateOf>
auto recordsInRange(const Records& records, const DateRange& range, DateOf dateOf) {
    std::vector<std::decay_t<decltype(*std::begin(records))>> inside;
    for (const auto& record : records) {
        if (isDateInRange(dateOf(record), range)) inside.push_back(record);
    }
    return inside;
}

// Whether a counted order lies in the range, from its date number where the order's date and
// both ends of the range are plain dates, else from the texts.
class OrderDateTest {
public:
    // plainRange_ is computed from start_ and end_. This works only because those two are declared
    // before it, since members are initialised in declaration order.
    OrderDateTest(const LoadedData& data, const DateRange& range)
        : orders_(data.orders),
          range_(range),
          start_(data::plainDateNumber(range.start)),
          end_(data::plainDateNumber(range.end)),
          plainRange_(start_ != data::OrderFigures::kNotPlainDate && end_ != data::OrderFigures::kNotPlainDate) {}

    // The integer comparison is used only when both ends of the range and the order's date are
    // plain dates; any other case falls back to comparing the date texts with isDateInRange.
    bool inside(std::size_t k, const data::OrderFigures& figures) const {
        if (plainRange_ && figures.date != data::OrderFigures::kNotPlainDate) {
            return start_ <= figures.date && figures.date <= end_;
        }
        return isDateInRange(orders_.date(k), range_);
    }

private:
    const data::OrderList& orders_;
    // Held by reference, so the DateRange must outlive this test; forEachOrderInRange keeps both
    // on its own stack.
    const DateRange& range_;
    std::int32_t start_;
    std::int32_t end_;
    bool plainRange_;
};

}  // namespace

HeldSpan heldOrdersWithin(const data::OrderList& orders, std::string_view from, std::string_view through,
                          std::size_t keyLength) {
    // A list not held in date order cannot be searched, so the whole list is returned and every
    // caller still tests each order's date itself.
    if (!orders.heldInDateOrder()) return {0, orders.size()};
    // With keyLength at npos, substr keeps the whole date text.
    const auto keyOf = [&orders, keyLength](std::size_t k) { return orders.date(k).substr(0, keyLength); };
    // The first position from `begin` on where `before` no longer holds: a binary search.
    const auto partitionPoint = [&orders](std::size_t begin, auto before) {
        // This gives the right answer only if `before` is true for a prefix of positions and false
        // after it, which the held date order supplies.
        std::size_t end = orders.size();
        while (begin < end) {
            const std::size_t middle = begin + (end - begin) / 2;
            if (before(middle)) {
                begin = middle + 1;
            } else {
                end = middle;
            }
        }
        return begin;
    };
    // This is the first position whose key is not before `from`. With keys A, B, B, C and `from`
    // B, first is 1.
    const std::size_t first = partitionPoint(0, [&](std::size_t k) { return !textLessOrEqual(from, keyOf(k)); });
    // The search starts at `first` and stops at the first key past `through`, so the span is
    // [first, last). With the keys A, B, B, C and `through` B, last is 3. Cutting dates to
    // keyLength makes a shorter `through` include every longer date that starts with it.
    const std::size_t last = partitionPoint(first, [&](std::size_t k) { return textLessOrEqual(keyOf(k), through); });
    return {first, last};
}

namespace {

// Calls `visit(k)` with the position in held() of each order dated inside the range, any status,
// in list order (newest first).
template <class Visit>
void forEachOrderInRange(const LoadedData& data, const DateRange& range, Visit visit) {
    const OrderDateTest dateTest(data, range);
    const auto& figures = data.orders.orderFigures();
    const auto span = heldOrdersWithin(data.orders, range.start, range.end);
    // `k-- > span.begin` decrements before the body, so it visits end-1 down to begin and never
    // wraps below 0 when begin is 0; held() is oldest first, so this gives newest first.
    for (std::size_t k = span.end; k-- > span.begin;) {
        // The span may hold orders outside the range, either from an unordered list or from keys
        // that matched only by prefix, so every order is tested again.
        if (dateTest.inside(k, figures[k])) visit(k);
    }
}

// The unit costs of the line figures' products, by their product index.
std::vector<Yen> lineProductUnitCosts(const LoadedData& data, const UnitCostTable& unitCosts) {
    // Positions follow the order list's productIds, so sumLines can look up a line's cost by
    // line.product without hashing the identifier.
    std::vector<Yen> unitCostOf;
    unitCostOf.reserve(data.orders.productIds().size());
    for (const auto id : data.orders.productIds()) unitCostOf.push_back(unitCosts.of(id));
    return unitCostOf;
}

struct LineSums {
    Yen goods = 0;  // quantity * unit price
    std::int64_t pieces = 0;
    Yen cogs = 0;
};

// An order's lines summed from the line figures; with `product`, that product's lines only.
LineSums sumLines(const LoadedData& data, const data::OrderFigures& order, const std::vector<Yen>& unitCostOf,
                  std::optional<std::uint32_t> product = std::nullopt) {
    const data::LineFigures* const lines = data.orders.lineFigures().data();
    LineSums sums;
    // An order's lines are contiguous from firstLine; a lineCount of 0 leaves every sum at 0.
    for (std::uint32_t i = order.firstLine; i < order.firstLine + order.lineCount; ++i) {
        const auto& line = lines[i];
        if (product && line.product != *product) continue;
        sums.goods = checkedAdd(sums.goods, checkedMul(line.quantity, line.unitPrice));
        sums.pieces = checkedAdd(sums.pieces, line.quantity);
        // The cost is the quantity times the product's unit cost from the table.
        sums.cogs = checkedAdd(sums.cogs, checkedMul(line.quantity, unitCostOf[line.product]));
    }
    return sums;
}

// Adds the counted order at `k` in held() to a time series: the goods of `sums` minus its
// discount plus its shipping income, and the cost of `sums`.
void addSaleTo(TimeSeriesBuilder& builder, const LoadedData& data, std::size_t k, const LineSums& sums) {
    const auto& order = data.orders.orderFigures()[k];
    // The date text is passed as a callable, so it is read only if the builder calls it; the
    // order's date number is passed as well.
    builder.addSale(
        order.date, [&]() -> std::string_view { return data.orders.date(k); },
        checkedAdd(checkedSub(sums.goods, order.discount), order.shippingIncome), sums.cogs);
}

// Adds the counted orders to a time series, read from the order and line figures: each order's
// lines' revenue and cost (with a product, only that product's lines, and only the orders with
// one), minus its discount and plus its shipping income. The builder tests the range on bucket
// keys: every counted order whose key can lie in it is passed.
void addCountedSales(TimeSeriesBuilder& builder, const LoadedData& data, const UnitCostTable& unitCosts,
                     std::optional<Id> productId) {
    const auto& orders = data.orders.orderFigures();
    const auto& productIds = data.orders.productIds();
    const auto unitCostOf = lineProductUnitCosts(data, unitCosts);
    std::optional<std::uint32_t> product;
    if (productId) {
        // A linear search for the product's index in the line figures' product list.
        const auto found = std::find(productIds.begin(), productIds.end(), *productId);
        if (found == productIds.end()) return;  // no order has a line of it
        product = static_cast<std::uint32_t>(found - productIds.begin());
    }
    const auto addOrder = [&](std::size_t k) {
        // Orders that are not counted add nothing, although they still lie in the span.
        if (orders[k].counted) addSaleTo(builder, data, k, sumLines(data, orders[k], unitCostOf, product));
    };
    // The span is searched on the builder's bucket keys, cut to its key length, so whole buckets
    // at either end are covered; the builder itself decides which keys fall in its range.
    const auto span = heldOrdersWithin(data.orders, builder.firstKey(), builder.lastKey(), builder.keyLength());
    if (product) {
        const auto& positions = data.orders.ordersWithProduct(*product);
        // lower_bound needs the product's order positions sorted ascending; the loop then visits
        // only those positions inside the span.
        for (auto k = std::lower_bound(positions.begin(), positions.end(), span.begin);
             k != positions.end() && *k < span.end; ++k) {
            addOrder(*k);
        }
    } else {
        for (std::size_t k = span.begin; k < span.end; ++k) addOrder(k);
    }
}

// The counted lines of a range summed per product, in order of first line, with their shares of
// the orders' discounts and payment fees.
std::vector<ProductLineTotals> collectProductLines(const LoadedData& data, const DateRange& range) {
    const auto& orders = data.orders.orderFigures();
    const auto& productIds = data.orders.productIds();
    // Summed by the line figures' product index, through plain pointers: the sums are stored once
    // per line, and through the vectors each store would make every pointer be read again.
    std::vector<ProductLineTotals> byProduct(productIds.size());
    std::vector<std::uint8_t> seen(productIds.size(), 0);
    std::vector<std::uint32_t> firstSeen;
    ProductLineTotals* const sumsOf = byProduct.data();
    std::uint8_t* const seenOf = seen.data();
    const data::LineFigures* const lines = data.orders.lineFigures().data();
    // In list order (newest first), which sets the order of the products' rows.
    forEachOrderInRange(data, range, [&](std::size_t k) {
        const auto& order = orders[k];
        if (!order.counted) return;
        const std::uint32_t end = order.firstLine + order.lineCount;
        for (std::uint32_t i = order.firstLine; i < end; ++i) {
            const auto& line = lines[i];
            // This runs once per product, the first time one of its lines is met, so the output
            // rows follow first appearance.
            if (!seenOf[line.product]) [[unlikely]] {
                seenOf[line.product] = 1;
                firstSeen.push_back(line.product);
            }
            addLine(sumsOf[line.product], line.quantity, line.unitPrice, line.discountShare, line.feeShare);
        }
    });
    std::vector<ProductLineTotals> totals;
    totals.reserve(firstSeen.size());
    // Only products with a counted line in the range are copied out. Their productId is set here
    // because the byProduct entries were built without one.
    for (const auto product : firstSeen) {
        totals.push_back(byProduct[product]);
        totals.back().productId = productIds[product];
    }
    return totals;
}

// Each row's weight sources are the product's gross amount (goods before discounts) and its
// pieces, in the order of `lines`.
std::vector<ProductRevenueRow> revenueRowsOf(std::span<const ProductLineTotals> lines) {
    std::vector<ProductRevenueRow> rows;
    rows.reserve(lines.size());
    for (const auto& totals : lines) {
        rows.push_back({totals.productId, totals.grossAmount, totals.quantity});
    }
    return rows;
}

// Calls `share(amount, method, manualRatios)` for each shared expense of the range.
template <class Share>
void forEachCommonExpense(const LoadedData& data, const DateRange& range, Share share) {
    for (const auto& expense : data.expenses) {
        // Expenses that are not shared, or dated outside the range, are skipped.
        if (!expense.isCommon || !isDateInRange(expense.expenseDate, range)) continue;
        const auto shared = sharedExpenseOf(expense);
        share(shared.amount, shared.method, shared.manualRatios);
    }
}

// The profits of the products of `lines` (the counted lines of the range), in their order, each
// with its parts of the shared expenses of the range split over all of them. With `onlyProduct`,
// that product's alone, and only its own parts are worked out.
std::vector<ProductProfit> productProfits(const LoadedData& data, const DateRange& range,
                                          const std::vector<ProductLineTotals>& lines, std::optional<Id> onlyProduct) {
    const UnitCostTable unitCosts(data.unitCosts);
    std::vector<ProductProfit> profits;
    // The single-product path still builds the splitter over every product's row, because a
    // product's part depends on all the rows' weights; only this row's part of each expense is
    // worked out.
    if (onlyProduct) {
        const auto rows = revenueRowsOf(lines);
        CommonExpenseSplitter splitter(rows);
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [&](const ProductLineTotals& t) { return t.productId == *onlyProduct; });
        // A product with no counted lines in the range gets an empty result.
        if (row == lines.end()) return profits;
        const auto index = static_cast<std::size_t>(row - lines.begin());
        Yen common = 0;
        forEachCommonExpense(data, range, [&](Yen amount, std::string_view method, const ManualRatios& ratios) {
            common += splitter.partOf(amount, method, ratios, index);
        });
        profits.push_back(productProfitFromTotals(*row, unitCosts.of(row->productId), common));
        return profits;
    }
    // The full path collects the shared expenses first and then splits them all at once through
    // profitsWithSharedExpenses.
    std::vector<SharedExpense> shared;
    forEachCommonExpense(data, range, [&](Yen amount, std::string_view method, const ManualRatios& ratios) {
        shared.push_back({amount, std::string(method), ratios});
    });
    return profitsWithSharedExpenses(lines, shared, unitCosts);
}

// The expenses of the range into a time series; with a product, only those that name it.
void addExpensesTo(TimeSeriesBuilder& builder, const LoadedData& data, const DateRange& range,
                   std::optional<Id> productId) {
    for (const auto& expense : data.expenses) {
        if (!isDateInRange(expense.expenseDate, range)) continue;
        // When a product is given, only the expenses whose product equals it pass.
        if (productId && expense.productId != productId) continue;
        builder.addExpense(expense);
    }
}

std::optional<double> changePct(double current, double previous) {
    // A previous value of 0 gives no percentage instead of dividing by zero.
    if (previous == 0) return std::nullopt;
    // Dividing by the magnitude keeps the sign meaningful. With current -50 and previous -100, the
    // result is (-50 + 100) / 100 * 100 = +50, an improvement shown as a rise.
    return (current - previous) / std::abs(previous) * 100.0;
}

template <class T>
MetricDiff<T> metricDiff(T current, T previous) {
    // Both values are converted to double, so the same template serves Yen figures and the double
    // margin.
    return {current, changePct(static_cast<double>(current), static_cast<double>(previous))};
}

template <class Map>
const typename Map::mapped_type* findIn(const Map& map, Id key) {
    const auto it = map.find(key);
    // Returns a pointer into the map, or null when the key is absent, so callers copy a value only
    // when it exists.
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

SharedExpense sharedExpenseOf(const Expense& expense) {
    // Ratios are parsed only for the "manual" method; any other method carries an empty map.
    const bool manual = expense.allocationMethod == "manual";
    return {expense.amount, expense.allocationMethod,
            manual ? manualRatiosOf(expense.allocationRatios) : ManualRatios{}};
}

std::vector<ProductProfit> profitsWithSharedExpenses(std::span<const ProductLineTotals> lines,
                                                     std::span<const SharedExpense> shared,
                                                     const UnitCostTable& unitCosts) {
    const auto rows = revenueRowsOf(lines);
    CommonExpenseSplitter splitter(rows);
    // allocated runs parallel to rows, and rows parallel to lines, so allocated[i] belongs to
    // lines[i]; every expense adds into the same vector.
    std::vector<Yen> allocated(rows.size(), 0);
    for (const auto& expense : shared) {
        splitter.addTo(expense.amount, expense.method, expense.manualRatios, allocated);
    }
    std::vector<ProductProfit> profits;
    profits.reserve(lines.size());
    // The products keep the order of `lines`; ranking is left to the caller.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        profits.push_back(productProfitFromTotals(lines[i], unitCosts.of(lines[i].productId), allocated[i]));
    }
    return profits;
}

std::vector<ProductProfitRow> rankingRowsOf(std::span<const ProductProfit> profits) {
    std::vector<ProductProfitRow> rows;
    rows.reserve(profits.size());
    for (const auto& p : profits) {
        rows.push_back(
            {p.productId, p.revenue, p.quantity, p.cogs, p.netProfit, p.netMarginPct, p.grossProfit, p.grossMarginPct});
    }
    return rows;
}

std::string_view expenseCategoryLabel(const Expense& expense) {
    // A missing name and an empty name both fall back to the uncategorised label.
    return expense.categoryName && !expense.categoryName->empty() ? std::string_view(*expense.categoryName)
                                                                  : kUncategorised;
}

void ExpenseBreakdown::add(std::string_view categoryName, Yen amount) {
    // The transparent hash and std::equal_to<> let find take the string_view without building a
    // std::string.
    auto it = rowOfName_.find(categoryName);
    if (it == rowOfName_.end()) {
        // A new name is appended as the last row and mapped to that row's index, which keeps the
        // rows in first-appearance order.
        it = rowOfName_.emplace(std::string(categoryName), rows_.size()).first;
        rows_.push_back({std::string(categoryName), 0, 0});
    }
    rows_[it->second].amount = checkedAdd(rows_[it->second].amount, amount);
    total_ = checkedAdd(total_, amount);
}

std::vector<ExpenseBreakdownRow> ExpenseBreakdown::rows() const {
    // rows() works on a copy, so the percentages and the sort leave the stored rows in
    // first-appearance order for later add calls.
    auto rows = rows_;
    for (auto& row : rows) {
        row.pct = percentOf(static_cast<double>(row.amount), static_cast<double>(total_));
    }
    // stable_sort keeps rows with equal amounts in first-appearance order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.amount > b.amount; });
    return rows;
}

MonthComparison compareMonths(const ProfitSummary& current, const ProfitSummary& previous) {
    return {metricDiff(current.totalRevenue, previous.totalRevenue),
            metricDiff(current.otherExpenses, previous.otherExpenses),
            metricDiff(current.netProfit, previous.netProfit), metricDiff(current.netMarginPct, previous.netMarginPct)};
}

std::vector<std::uint32_t> orderPositionsInRange(const LoadedData& data, const DateRange& range) {
    std::vector<std::uint32_t> inside;
    forEachOrderInRange(data, range, [&](std::size_t k) { inside.push_back(static_cast<std::uint32_t>(k)); });
    return inside;
}

std::vector<Expense> expensesInRange(const LoadedData& data, const DateRange& range) {
    return recordsInRange(data.expenses, range, [](const Expense& e) -> const std::string& { return e.expenseDate; });
}

ProfitSummary computePeriodStats(const LoadedData& data, const DateRange& range) {
    // The unit cost table and the per-product costs are built once per call, not once per order.
    const auto unitCostOf = lineProductUnitCosts(data, UnitCostTable(data.unitCosts));
    ProfitSummary summary;
    forEachOrderInRange(data, range, [&](std::size_t k) {
        const auto& order = data.orders.orderFigures()[k];
        // Only counted orders enter the sales figures.
        if (!order.counted) return;
        const auto sums = sumLines(data, order, unitCostOf);
        summary.discount = checkedAdd(summary.discount, order.discount);
        summary.shippingIncome = checkedAdd(summary.shippingIncome, order.shippingIncome);
        summary.goodsRevenue = checkedAdd(summary.goodsRevenue, sums.goods);
        summary.unitsSold = checkedAdd(summary.unitsSold, sums.pieces);
        summary.cogs = checkedAdd(summary.cogs, sums.cogs);
    });
    // Every expense dated in the range counts, shared or not.
    for (const auto& expense : data.expenses) {
        if (isDateInRange(expense.expenseDate, range))
            summary.otherExpenses = checkedAdd(summary.otherExpenses, expense.amount);
    }
    completeSummary(summary);
    return summary;
}

std::vector<ProductRevenueRow> productRevenueAndQuantity(const LoadedData& data, const DateRange& range) {
    return revenueRowsOf(collectProductLines(data, range));
}

std::vector<ProductProfit> profitByProduct(const LoadedData& data, const DateRange& range) {
    return productProfits(data, range, collectProductLines(data, range), std::nullopt);
}

std::vector<ProductProfitRow> productProfitRanking(const LoadedData& data, const DateRange& range) {
    return rankingRowsOf(profitByProduct(data, range));
}

std::vector<TimeSeriesPoint> computeTimeSeries(const LoadedData& data, const DateRange& range,
                                               TimeGranularity granularity, std::optional<Id> productId) {
    const UnitCostTable unitCosts(data.unitCosts);
    TimeSeriesBuilder builder(range, granularity, unitCosts);
    // Sales are chosen by bucket key, while the expenses below are chosen by exact date within the
    // range.
    addCountedSales(builder, data, unitCosts, productId);
    addExpensesTo(builder, data, range, productId);
    return builder.points();
}

std::vector<ExpenseBreakdownRow> computeExpenseBreakdown(const LoadedData& data, const DateRange& range) {
    ExpenseBreakdown breakdown;
    for (const auto& expense : data.expenses) {
        if (isDateInRange(expense.expenseDate, range)) breakdown.add(expenseCategoryLabel(expense), expense.amount);
    }
    return breakdown.rows();
}

MonthComparison monthOverMonthStats(const LoadedData& data, CivilDate today) {
    // "month" and "lastMonth" are resolved against `today`, so the current figures run to date
    // while the previous month is whole.
    const auto current = computePeriodStats(data, resolvePeriod("month", {}, today));
    const auto previous = computePeriodStats(data, resolvePeriod("lastMonth", {}, today));
    return compareMonths(current, previous);
}

std::optional<ProductDetailMetrics> computeProductDetailMetrics(const LoadedData& data, Id productId) {
    // A linear search over the loaded products by row identifier.
    const auto product =
        std::find_if(data.products.begin(), data.products.end(), [&](const Product& p) { return p.id == productId; });
    if (product == data.products.end()) return std::nullopt;

    ProductDetailMetrics metrics;
    metrics.productId = productId;
    metrics.name = product->name;
    metrics.sku = product->sku;
    metrics.price = product->price;
    if (const auto* items = findIn(data.costItemsByProduct, productId)) metrics.costItems = *items;
    if (const auto* batches = findIn(data.batchesByProduct, productId)) metrics.batches = *batches;
    // Cost items and batches stay empty when the maps hold no entry for the product.
    metrics.unitCost = computeUnitCost(product->costMethod, metrics.costItems, metrics.batches);

    // Its monthly trend is computeTimeSeries by month over all time with this product.
    const UnitCostTable unitCosts(data.unitCosts);
    TimeSeriesBuilder trend(allTime(), TimeGranularity::Month, unitCosts);
    addCountedSales(trend, data, unitCosts, productId);
    addExpensesTo(trend, data, allTime(), productId);
    metrics.monthlyTrend = trend.points();
    // Every product's lines over all time are collected because the product's shares of shared
    // expenses depend on all the rows.
    const auto profits = productProfits(data, allTime(), collectProductLines(data, allTime()), productId);
    // A product with no counted lines keeps its revenue, profit and margin fields at their zero
    // defaults.
    if (!profits.empty()) {
        const ProductProfit& profit = profits.front();
        metrics.revenue = profit.revenue;
        metrics.cogs = profit.cogs;
        metrics.allocatedExpenses = profit.allocatedExpenses;
        metrics.grossProfit = profit.grossProfit;
        metrics.netProfit = profit.netProfit;
        metrics.profitPerUnit = profit.profitPerUnit;
        metrics.grossMarginPct = profit.grossMarginPct;
        metrics.netMarginPct = profit.netMarginPct;
    }

    std::vector<InventoryEntry> entries;
    for (const auto& entry : data.inventoryEntries) {
        if (entry.productId == productId) entries.push_back(entry);
    }
    metrics.stock = computeStock(entries, data.soldByProduct, productId);
    metrics.stockValue = computeStockValue(metrics.stock, metrics.unitCost);
    if (const auto* sold = findIn(data.soldByProduct, productId)) metrics.soldQuantity = *sold;
    // With no counted lines, profitPerUnit is still 0 when it reaches the break-even calculation.
    metrics.breakEven = computeBreakEven(product->breakEvenInitialCost, metrics.profitPerUnit, metrics.soldQuantity);
    return metrics;
}

std::vector<MonthlySummaryRow> computeMonthlySummary(const LoadedData& data, const DateRange& range) {
    // Records are chosen by their exact dates here; the builder then only buckets them by month.
    const UnitCostTable unitCosts(data.unitCosts);
    TimeSeriesBuilder builder(range, TimeGranularity::Month, unitCosts);
    const auto unitCostOf = lineProductUnitCosts(data, unitCosts);
    // Unlike computeTimeSeries, orders here are chosen by their exact dates, so a bucket at either
    // end of the range holds only the orders inside it.
    forEachOrderInRange(data, range, [&](std::size_t k) {
        const auto& order = data.orders.orderFigures()[k];
        if (order.counted) addSaleTo(builder, data, k, sumLines(data, order, unitCostOf));
    });
    for (const auto& expense : data.expenses) {
        if (isDateInRange(expense.expenseDate, range)) builder.addExpense(expense);
    }
    std::vector<MonthlySummaryRow> rows;
    for (auto& point : builder.points()) {
        // Gross profit is revenue minus cost of goods; the month text is moved out of a point that
        // is not used again.
        rows.push_back({std::move(point.date), point.revenue, point.expense, point.cogs, point.revenue - point.cogs,
                        point.profit});
    }
    return rows;
}

DrawPlan drawPlanReport(const LoadedData& data, const DateRange& range, Yen monthlyPlan) {
    std::vector<ProfitRow> profitRows;
    for (auto& row : computeMonthlySummary(data, range)) {
        // Each month row supplies its month and net profit to the draw balance, and the draws are
        // chosen by their exact dates in the range.
        profitRows.push_back({std::move(row.month), row.netProfit});
    }
    const auto draws =
        recordsInRange(data.draws, range, [](const Draw& d) -> const std::string& { return d.drawDate; });
    DrawPlan plan;
    plan.rows = buildDrawBalanceRows(profitRows, draws, monthlyPlan);
    plan.summary = summarizeDrawBalance(plan.rows);
    return plan;
}

}  // namespace velmora::calc
