/*
 * Buckets the sales of counted orders and the expenses by a date key, then turns the buckets into
 * points with their profit. The builder fixes the key length and the range's end keys when it is
 * made, and bucketFor finds or makes the bucket for a date's key, giving null outside the range.
 * addOrder reduces an order to its revenue and cost and passes them to addSale; buildTimeSeries
 * feeds every order, then every expense, and reads points().
 */
#include "core/calc/time_series.h"

#include "core/calc/profit.h"

namespace velmora::calc {

std::optional<TimeGranularity> parseTimeGranularity(std::string_view key) {
    if (key == "day") return TimeGranularity::Day;
    if (key == "month") return TimeGranularity::Month;
    return std::nullopt;
}

std::string_view timeGranularityKey(TimeGranularity granularity) {
    return granularity == TimeGranularity::Day ? "day" : "month";
}

// A length of 10 keeps a whole "yyyy-MM-dd" date; 7 keeps only its "yyyy-MM" month.
TimeSeriesBuilder::TimeSeriesBuilder(const DateRange& range, TimeGranularity granularity,
                                     const UnitCostTable& unitCosts)
    : keyLength_(granularity == TimeGranularity::Day ? 10 : 7),
      firstKey_(keyOf(range.start)),
      lastKey_(keyOf(range.end)),
      unitCosts_(unitCosts) {}

std::string_view TimeSeriesBuilder::keyOf(std::string_view date) const { return date.substr(0, keyLength_); }

TimeSeriesBuilder::Bucket* TimeSeriesBuilder::bucketFor(std::string_view date) {
    const std::string_view key = keyOf(date);
    // The cached key was already found inside the range, so a repeat skips both the range test and
    // the map search.
    if (recent_ && textEqual(key, recentKey_)) return recent_;
    // Plain text comparison, which orders keys of one fixed format by date.
    if (!textLessOrEqual(firstKey_, key) || !textLessOrEqual(key, lastKey_)) return nullptr;
    auto it = buckets_.lower_bound(key);
    // One search both finds an existing key and gives the hint for inserting a new one.
    if (it == buckets_.end() || it->first != key) it = buckets_.emplace_hint(it, key, Bucket{});
    recentKey_ = key;
    // Nodes of a std::map never move on insert, so this pointer stays valid as later buckets are
    // added.
    recent_ = &it->second;
    return recent_;
}

void TimeSeriesBuilder::addOrder(const Order& order) {
    if (!isCountedStatus(order.status)) return;
    Yen revenue = 0;
    Yen cogs = 0;
    for (const auto& item : order.items) {
        revenue = checkedAdd(revenue, checkedMul(item.quantity, item.unitPrice));
        cogs = checkedAdd(cogs, checkedMul(item.quantity, unitCosts_.of(item.productId)));
    }
    // Lines of 2 x 1000 with a discount of 300 and shipping of 500 give revenue 2200; a product
    // without a unit cost adds 0 to cogs.
    addSale(order.orderDate, checkedAdd(checkedSub(revenue, order.discount), order.shippingIncome), cogs);
}

void TimeSeriesBuilder::addSale(std::string_view date, Yen revenue, Yen cogs) {
    if (Bucket* bucket = bucketFor(date)) addTo(*bucket, revenue, cogs);
}

void TimeSeriesBuilder::addExpense(const Expense& expense) { addExpense(expense.expenseDate, expense.amount); }

void TimeSeriesBuilder::addExpense(std::string_view date, Yen amount) {
    if (Bucket* bucket = bucketFor(date)) bucket->expense = checkedAdd(bucket->expense, amount);
}

std::vector<TimeSeriesPoint> TimeSeriesBuilder::points() const {
    std::vector<TimeSeriesPoint> points;
    points.reserve(buckets_.size());
    for (const auto& [key, bucket] : buckets_) {
        // With revenue 2200, cogs 800 and expense 400 the point's profit is 1000.
        points.push_back({key, key, bucket.revenue, bucket.expense, bucket.cogs,
                          checkedSub(checkedSub(bucket.revenue, bucket.cogs), bucket.expense)});
    }
    return points;
}

std::vector<TimeSeriesPoint> buildTimeSeries(std::span<const Order> orders, std::span<const Expense> expenses,
                                             const UnitCosts& unitCosts, const DateRange& range,
                                             TimeGranularity granularity) {
    // The builder keeps only a reference to this table, so the table has to outlive it, as it does
    // until points() returns.
    const UnitCostTable costTable(unitCosts);
    TimeSeriesBuilder builder(range, granularity, costTable);
    for (const auto& order : orders) builder.addOrder(order);
    for (const auto& expense : expenses) builder.addExpense(expense);
    return builder.points();
}

}  // namespace velmora::calc
