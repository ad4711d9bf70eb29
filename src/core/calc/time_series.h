#pragma once

// Sales and expenses bucketed by day ("yyyy-MM-dd") or by month ("yyyy-MM").

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/calc/date_range.h"
#include "core/calc/unit_cost.h"
#include "core/data/records.h"
#include "core/primitives/arithmetic.h"

namespace velmora::calc {

enum class TimeGranularity { Day, Month };

// "day" or "month"; none for any other text.
std::optional<TimeGranularity> parseTimeGranularity(std::string_view key);
std::string_view timeGranularityKey(TimeGranularity granularity);

struct TimeSeriesPoint {
    std::string label;  // the bucket key; screens format it themselves
    std::string date;   // the same bucket key
    Yen revenue = 0;
    Yen expense = 0;
    Yen cogs = 0;
    Yen profit = 0;  // revenue - cogs - expense
};

// Collects orders and expenses into buckets. The range is tested on bucket keys, so by month
// every record of the range's first and last months counts, also on days outside the range.
class TimeSeriesBuilder {
public:
    TimeSeriesBuilder(const DateRange& range, TimeGranularity granularity, const UnitCostTable& unitCosts);

    // A counted order inside the range adds its lines' revenue and cost, minus its discount and
    // plus its shipping income, once. Payment fees never count.
    void addOrder(const Order& order);
    // A sale of `date` already reduced to its revenue (discount and shipping applied) and cost.
    void addSale(std::string_view date, Yen revenue, Yen cogs);
    // The same for a sale whose date is also known as a number that differs whenever the date
    // text does (yyyymmdd; negative for none): while it repeats, the sale finds its bucket without
    // `dateText()`, which gives the text only when needed.
    template <class DateText>
    void addSale(std::int32_t dateNumber, DateText dateText, Yen revenue, Yen cogs) {
        if (dateNumber < 0 || dateNumber != numberedDate_) {
            numberedBucket_ = bucketFor(dateText());
            numberedDate_ = dateNumber;
        }
        if (numberedBucket_) addTo(*numberedBucket_, revenue, cogs);
    }
    void addExpense(const Expense& expense);
    // Expenses of `date` summed; a bucket is made for them even when they sum to 0.
    void addExpense(std::string_view date, Yen amount);

    // The bucket keys of the range's ends and their length: a record counts when the first
    // keyLength() characters of its date lie between the two keys.
    const std::string& firstKey() const { return firstKey_; }
    const std::string& lastKey() const { return lastKey_; }
    std::size_t keyLength() const { return keyLength_; }

    // Buckets that received an order or expense, oldest first.
    std::vector<TimeSeriesPoint> points() const;

private:
    struct Bucket {
        Yen revenue = 0;
        Yen expense = 0;
        Yen cogs = 0;
    };

    static void addTo(Bucket& bucket, Yen revenue, Yen cogs) {
        bucket.revenue = checkedAdd(bucket.revenue, revenue);
        bucket.cogs = checkedAdd(bucket.cogs, cogs);
    }
    std::string_view keyOf(std::string_view date) const;
    // The bucket of `date`, or null when its key lies outside the range.
    Bucket* bucketFor(std::string_view date);

    std::size_t keyLength_;
    std::string firstKey_;
    std::string lastKey_;
    const UnitCostTable& unitCosts_;
    std::map<std::string, Bucket, std::less<>> buckets_;
    // Records mostly arrive grouped by date: the previous bucket is tried first.
    std::string recentKey_;
    Bucket* recent_ = nullptr;
    // The bucket of the last numbered date (null: outside the range).
    std::int32_t numberedDate_ = -1;
    Bucket* numberedBucket_ = nullptr;
};

std::vector<TimeSeriesPoint> buildTimeSeries(std::span<const Order> orders, std::span<const Expense> expenses,
                                             const UnitCosts& unitCosts, const DateRange& range,
                                             TimeGranularity granularity);

}  // namespace velmora::calc
