/*
 * Keeps per-date sales, expense and draw figures between writes and answers the dashboard from
 * them. note records which dates, or which whole lists, a store change replaced; compute then
 * calls update, which works out only those dates again, sums their months again, and hands a
 * Source over the kept figures to computeDashboard. Source walks a range's kept dates newest
 * first, taking a month's sums where the whole month lies inside. When the orders, or a list to be
 * read whole, are not in the order the searches need, compute reads the loaded data afresh.
 */
#include "core/calc/dashboard_aggregates.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "core/primitives/arithmetic.h"
#include "core/primitives/id_index.h"

namespace velmora::calc {

namespace {

using Aggregates = DashboardAggregates;

// Marks a product number with no row yet in the date being summed; salesOf leaves every entry of
// slotOf_ at this value between calls.
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// Listed dates for the field are added to those to work out again; a field replaced without listed
// dates marks the whole list, and a field the change does not name leaves the list as it is.
template <class Day>
void noteList(Aggregates::Dated<Day>& list, const std::string& field, const data::StoreChange& change) {
    if (const auto dates = change.touchedDates.find(field); dates != change.touchedDates.end()) {
        list.touched.insert(dates->second.begin(), dates->second.end());
    } else if (std::find(change.fields.begin(), change.fields.end(), field) != change.fields.end()) {
        list.whole = true;
    }
}

// Works out again the touched dates, or every date of `datesInList` when the whole list is to be
// read: `work(date)` gives the date's figures, none when it has none.
template <class Day, class Dates, class Work>
void bringUpToDate(Aggregates::Dated<Day>& list, const Dates& datesInList, Work work) {
    // A date whose work gives nothing is erased, so a date with no records left drops out instead
    // of keeping old figures.
    const auto set = [&](std::string_view date) {
        auto day = work(date);
        if (day) {
            list.days.insert_or_assign(std::string(date), std::move(*day));
        } else if (const auto it = list.days.find(date); it != list.days.end()) {
            list.days.erase(it);
        }
    };
    // A whole rebuild starts empty and visits every date of the current list, which covers any
    // touched dates too, so touched is cleared in both branches.
    if (list.whole) {
        list.days.clear();
        datesInList(set);
        list.whole = false;
    } else {
        for (const auto& date : list.touched) set(date);
    }
    list.touched.clear();
}

// Calls `visit(date)` once for each date of a list held grouped by date, of `count` records
// whose dates `dateAt(k)` gives.
template <class DateAt>
auto eachDateOf(std::size_t count, DateAt dateAt) {
    // Only a date equal to the one just before is skipped, so each date is visited once only while
    // equal dates sit together.
    return [count, dateAt](const auto& visit) {
        std::optional<std::string_view> previous;
        for (std::size_t k = 0; k < count; ++k) {
            const std::string_view date = dateAt(k);
            if (!previous || date != *previous) visit(date);
            previous = date;
        }
    };
}

// Newest date first, as the lists of expenses and draws are held.
template <class Record>
bool newestDateFirst(const std::vector<Record>& records, std::string Record::*date) {
    return std::is_sorted(records.begin(), records.end(),
                          [date](const Record& a, const Record& b) { return a.*date > b.*date; });
}

// The records of `date` in a list held newest date first.
template <class Record>
std::span<const Record> recordsOfDate(const std::vector<Record>& records, std::string_view date,
                                      std::string Record::*field) {
    // first is the first record not newer than date, last the first older one, so the span holds
    // exactly that date's records; both searches need the list newest first, and an absent date
    // gives an empty span.
    const auto first = std::partition_point(
        records.begin(), records.end(), [&](const Record& record) { return !textLessOrEqual(record.*field, date); });
    const auto last = std::partition_point(first, records.end(),
                                           [&](const Record& record) { return textLessOrEqual(date, record.*field); });
    return {first, last};
}

// Categories are matched by label with a linear search and kept in the order they first appear;
// only expenses flagged common are listed as shared.
Aggregates::DayExpenses expensesOf(std::span<const Expense> expenses) {
    Aggregates::DayExpenses day;
    for (const auto& expense : expenses) {
        ++day.count;
        day.total = checkedAdd(day.total, expense.amount);
        const std::string_view name = expenseCategoryLabel(expense);
        auto category = std::find_if(day.categories.begin(), day.categories.end(),
                                     [&](const auto& entry) { return entry.first == name; });
        if (category == day.categories.end()) {
            category = day.categories.emplace(day.categories.end(), std::string(name), 0);
        }
        category->second = checkedAdd(category->second, expense.amount);
        if (expense.isCommon) day.shared.push_back(sharedExpenseOf(expense));
    }
    return day;
}

Aggregates::DayDraws drawsOf(std::span<const Draw> draws) {
    Aggregates::DayDraws day;
    for (const auto& draw : draws) {
        ++day.count;
        // Only the kind "repay" lowers the net; every other kind raises it, so draws of 5000 and
        // 3000 with a repayment of 2000 net 6000.
        day.net = draw.kind == "repay" ? checkedSub(day.net, draw.amount) : checkedAdd(day.net, draw.amount);
    }
    return day;
}

void addTotals(ProductLineTotals& into, const ProductLineTotals& from) {
    into.quantity = checkedAdd(into.quantity, from.quantity);
    into.grossAmount = checkedAdd(into.grossAmount, from.grossAmount);
    into.discountShare = checkedAdd(into.discountShare, from.discountShare);
    into.feeShare = checkedAdd(into.feeShare, from.feeShare);
}

// Sales of several dates summed, added newest first: each product keeps its first appearance.
class SalesSum {
public:
    void add(const Aggregates::DaySales& day) {
        sums_.countedOrders += day.countedOrders;
        sums_.discount = checkedAdd(sums_.discount, day.discount);
        sums_.shippingIncome = checkedAdd(sums_.shippingIncome, day.shippingIncome);
        for (const auto& product : day.products) {
            // A slot equal to the current row count marks an id not seen before and appends its
            // row; a known id adds into the row made at its first appearance.
            const auto slot = slotOf_.insert(product.productId);
            if (slot == sums_.products.size()) sums_.products.push_back({.productId = product.productId});
            addTotals(sums_.products[slot], product);
        }
    }
    Aggregates::DaySales& sums() { return sums_; }

private:
    Aggregates::DaySales sums_;
    IdIndex slotOf_;
};

// The month key of a date: its first seven characters, as the month buckets take them.
std::string_view monthOf(std::string_view date) { return date.substr(0, 7); }

Yen goodsOf(const Aggregates::DaySales& day) {
    Yen goods = 0;
    for (const auto& product : day.products) goods = checkedAdd(goods, product.grossAmount);
    return goods;
}

Yen cogsOf(const Aggregates::DaySales& day, const UnitCostTable& unitCosts) {
    Yen cogs = 0;
    for (const auto& product : day.products) {
        // Pieces times the unit cost known now, so changed costs show without rebuilding the kept
        // figures.
        cogs = checkedAdd(cogs, checkedMul(product.quantity, unitCosts.of(product.productId)));
    }
    return cogs;
}

// The day's sales as one sale of the time series: goods minus discounts plus shipping income.
void addDayTo(TimeSeriesBuilder& builder, std::string_view date, const Aggregates::DaySales& day,
              const UnitCostTable& unitCosts) {
    // Goods of 10000, discounts of 500 and shipping income of 800 give a sale of 10300, with the
    // day's cost of goods beside it.
    builder.addSale(date, checkedAdd(checkedSub(goodsOf(day), day.discount), day.shippingIncome),
                    cogsOf(day, unitCosts));
}

// Calls `visit(date, day)` for each date inside the range, newest first.
template <class Day, class Visit>
void forEachDayIn(const std::map<std::string, Day, std::less<>>& days, const DateRange& range, Visit visit) {
    // Both ends are inclusive, and the iterator walks back from past the end so the newest date
    // comes first.
    const auto first = days.lower_bound(range.start);
    for (auto it = days.upper_bound(range.end); it != first;) {
        --it;
        visit(it->first, it->second);
    }
}

}  // namespace

class DashboardAggregates::Source final : public DashboardSource {
public:
    // Holds the aggregates by reference, so it must not outlive them; unit costs are taken from
    // data when the source is made.
    Source(const DashboardAggregates& kept, const LoadedData& data) : kept_(kept), unitCosts_(data.unitCosts) {}

    ProfitSummary periodStats(const DateRange& range) override {
        // Products come from salesIn, in first-appearance order; expenses enter only as day totals
        // before completeSummary finishes the summary.
        const auto sales = salesIn(range);
        ProfitSummary summary;
        summary.discount = sales.discount;
        summary.shippingIncome = sales.shippingIncome;
        for (const auto& product : sales.products) {
            summary.goodsRevenue = checkedAdd(summary.goodsRevenue, product.grossAmount);
            summary.unitsSold = checkedAdd(summary.unitsSold, product.quantity);
            summary.cogs = checkedAdd(summary.cogs, checkedMul(product.quantity, unitCosts_.of(product.productId)));
        }
        forEachDayIn(kept_.expenses_.days, range, [&](std::string_view, const DayExpenses& day) {
            summary.otherExpenses = checkedAdd(summary.otherExpenses, day.total);
        });
        completeSummary(summary);
        return summary;
    }

    // Sales by the keys of their dates' buckets (by month, the month's sums), expenses by their
    // exact dates, as the builder over the loaded data takes them.
    std::vector<TimeSeriesPoint> timeSeries(const DateRange& range, TimeGranularity granularity) override {
        TimeSeriesBuilder builder(range, granularity, unitCosts_);
        const auto addSales = [&](const auto& units, auto sumsOf) {
            // Walks the bucket map from the builder's first key while a key, cut to the builder's
            // key length, is not past its last key; by month the keys are those of months_.
            for (auto it = units.lower_bound(builder.firstKey());
                 it != units.end() &&
                 textLessOrEqual(std::string_view(it->first).substr(0, builder.keyLength()), builder.lastKey());
                 ++it) {
                addDayTo(builder, it->first, sumsOf(it->second), unitCosts_);
            }
        };
        if (granularity == TimeGranularity::Month) {
            addSales(kept_.months_, [](const MonthSales& month) -> const DaySales& { return month.sums; });
        } else {
            addSales(kept_.sales_.days, [](const DaySales& day) -> const DaySales& { return day; });
        }
        addExpensesTo(builder, range);
        return builder.points();
    }

    std::vector<ProductProfitRow> productRanking(const DateRange& range) override {
        std::vector<SharedExpense> shared;
        // Shared expenses are gathered newest date first, each day in its own order, before the
        // profit rows are made from the range's sales.
        forEachDayIn(kept_.expenses_.days, range, [&](std::string_view, const DayExpenses& day) {
            shared.insert(shared.end(), day.shared.begin(), day.shared.end());
        });
        return rankingRowsOf(profitsWithSharedExpenses(salesIn(range).products, shared, unitCosts_));
    }

    std::vector<ExpenseBreakdownRow> expenseBreakdown(const DateRange& range) override {
        ExpenseBreakdown breakdown;
        // Days are added newest first, so categories reach the breakdown in the order the
        // newest-first list holds them.
        forEachDayIn(kept_.expenses_.days, range, [&](std::string_view, const DayExpenses& day) {
            for (const auto& [name, amount] : day.categories) breakdown.add(name, amount);
        });
        return breakdown.rows();
    }

    // Records chosen by their exact dates, the profit bucketed by month.
    DrawPlan drawPlan(const DateRange& range, Yen monthlyPlan) override {
        TimeSeriesBuilder builder(range, TimeGranularity::Month, unitCosts_);
        // Unlike timeSeries, sales are taken by the exact dates inside the range, whole months by
        // their sums, before the builder buckets them by month.
        forEachSalesIn(range,
                       [&](std::string_view key, const DaySales& sums) { addDayTo(builder, key, sums, unitCosts_); });
        addExpensesTo(builder, range);
        std::vector<ProfitRow> profitRows;
        for (auto& point : builder.points()) profitRows.push_back({std::move(point.date), point.profit});

        std::map<std::string, Yen> drawsByMonth;
        forEachDayIn(kept_.draws_.days, range, [&](std::string_view date, const DayDraws& day) {
            // Draws are netted under the month key, the date's first seven characters, to meet the
            // profit rows.
            auto& net = drawsByMonth[std::string(monthOf(date))];
            net = checkedAdd(net, day.net);
        });
        DrawPlan plan;
        plan.rows = buildDrawBalanceRowsByMonth(profitRows, drawsByMonth, monthlyPlan);
        plan.summary = summarizeDrawBalance(plan.rows);
        return plan;
    }

private:
    // Calls `visit(key, sums)` for the sales of the dates inside the range, newest first: a month
    // whose dates all lie inside by its sums under the month's key, the others date by date.
    template <class Visit>
    void forEachSalesIn(const DateRange& range, Visit visit) const {
        const auto& days = kept_.sales_.days;
        const auto first = days.lower_bound(range.start);
        for (auto it = days.upper_bound(range.end); it != first;) {
            --it;
            // Every date in sales_.days has its month in months_, since update sums each touched
            // month after its dates, so the lookup is not checked.
            const auto month = kept_.months_.find(monthOf(it->first));
            // A month goes by its sums only when this is its last sales day and the range starts
            // on or before its first; the iterator then jumps to that first day, and the next step
            // enters the previous month. For a range from mid-March to the end of May, May and
            // April go whole and March day by day.
            if (month->second.lastDay == it->first && textLessOrEqual(range.start, month->second.firstDay)) {
                visit(month->first, month->second.sums);
                it = days.find(month->second.firstDay);
            } else {
                visit(it->first, it->second);
            }
        }
    }

    // Summing newest first keeps each product at its first appearance in the order list.
    DaySales salesIn(const DateRange& range) const {
        SalesSum sum;
        forEachSalesIn(range, [&](std::string_view, const DaySales& sums) { sum.add(sums); });
        return std::move(sum.sums());
    }

    void addExpensesTo(TimeSeriesBuilder& builder, const DateRange& range) const {
        forEachDayIn(kept_.expenses_.days, range,
                     [&](std::string_view date, const DayExpenses& day) { builder.addExpense(date, day.total); });
    }

    const DashboardAggregates& kept_;
    UnitCostTable unitCosts_;
};

// Each list is found in the change by its field name.
void DashboardAggregates::note(const data::StoreChange& change) {
    noteList(sales_, "orders", change);
    noteList(expenses_, "expenses", change);
    noteList(draws_, "draws", change);
}

void DashboardAggregates::sumMonth(std::string_view month) {
    const auto& days = sales_.days;
    // A month key sorts before its dates' keys, so lower_bound lands on the month's first date,
    // and the run lasts while the first seven characters match.
    const auto first = days.lower_bound(month);
    auto end = first;
    while (end != days.end() && monthOf(end->first) == month) ++end;
    // A month with no sales days left is dropped rather than kept with old sums.
    if (first == end) {
        if (const auto it = months_.find(month); it != months_.end()) months_.erase(it);
        return;
    }
    SalesSum sum;
    // Summed newest day first, like salesIn; firstDay and lastDay record the run's ends for
    // forEachSalesIn.
    for (auto it = end; it != first;) sum.add((--it)->second);
    months_.insert_or_assign(std::string(month),
                             MonthSales{std::move(sum.sums()), first->first, std::prev(end)->first});
}

DashboardAggregates::DaySales DashboardAggregates::salesOf(const LoadedData& data, std::string_view date) {
    const auto& orders = data.orders.orderFigures();
    const auto& lines = data.orders.lineFigures();
    const auto& productIds = data.orders.productIds();
    // slotOf_ grows with the product numbers, new entries set to kNoSlot.
    if (slotOf_.size() < productIds.size()) slotOf_.resize(productIds.size(), kNoSlot);
    DaySales day;
    std::vector<std::uint32_t> used;
    const auto span = heldOrdersWithin(data.orders, date, date);
    for (std::size_t k = span.end; k-- > span.begin;) {  // newest first, as the list shows them
        const auto& order = orders[k];
        if (!order.counted) continue;
        ++day.countedOrders;
        day.discount = checkedAdd(day.discount, order.discount);
        day.shippingIncome = checkedAdd(day.shippingIncome, order.shippingIncome);
        for (std::uint32_t i = order.firstLine; i < order.firstLine + order.lineCount; ++i) {
            const auto& line = lines[i];
            // slot is a reference, so assigning it records the product's row for later lines of
            // the same date.
            auto& slot = slotOf_[line.product];
            if (slot == kNoSlot) {
                slot = static_cast<std::uint32_t>(day.products.size());
                day.products.push_back({.productId = productIds[line.product]});
                used.push_back(line.product);
            }
            addLine(day.products[slot], line.quantity, line.unitPrice, line.discountShare, line.feeShare);
        }
    }
    // Resetting only the used slots returns slotOf_ to all kNoSlot without clearing the whole
    // vector for each date.
    for (const auto product : used) slotOf_[product] = kNoSlot;
    return day;
}

bool DashboardAggregates::update(const LoadedData& data) {
    // Binary searches find a date's records, and the first appearance across dates is that of
    // the lists, only in lists held by date.
    if (!data.orders.heldInDateOrder()) {
        // Sales are marked whole, so that once the orders are in date order again every date is
        // read, not only those touched since.
        sales_.whole = true;
        return false;
    }
    // Checked only for a list about to be read whole; after a failure its whole flag stays set, so
    // the check repeats on the next call.
    if ((expenses_.whole && !newestDateFirst(data.expenses, &Expense::expenseDate)) ||
        (draws_.whole && !newestDateFirst(data.draws, &Draw::drawDate))) {
        return false;
    }
    // The months of the dates worked out again are summed again after them.
    const bool everyMonth = sales_.whole;
    std::set<std::string, std::less<>> months;
    // Collected before bringUpToDate clears touched, as everyMonth is read before it resets whole.
    for (const auto& date : sales_.touched) months.emplace(monthOf(date));
    bringUpToDate(sales_, eachDateOf(data.orders.size(), [&data](std::size_t k) { return data.orders.date(k); }),
                  [&](std::string_view date) -> std::optional<DaySales> {
                      auto day = salesOf(data, date);
                      // A date with no counted orders gives nothing, so it is erased.
                      if (day.countedOrders == 0) return std::nullopt;
                      return day;
                  });
    if (everyMonth) {
        // After a whole rebuild every month is summed again from the new days, and months without
        // days go with the clear.
        months_.clear();
        for (const auto& [date, day] : sales_.days) months.emplace(monthOf(date));
    }
    for (const auto& month : months) sumMonth(month);
    bringUpToDate(expenses_,
                  eachDateOf(data.expenses.size(),
                             [&data](std::size_t k) -> std::string_view { return data.expenses[k].expenseDate; }),
                  [&](std::string_view date) -> std::optional<DayExpenses> {
                      const auto records = recordsOfDate(data.expenses, date, &Expense::expenseDate);
                      if (records.empty()) return std::nullopt;
                      return expensesOf(records);
                  });
    bringUpToDate(
        draws_,
        eachDateOf(data.draws.size(), [&data](std::size_t k) -> std::string_view { return data.draws[k].drawDate; }),
        [&](std::string_view date) -> std::optional<DayDraws> {
            const auto records = recordsOfDate(data.draws, date, &Draw::drawDate);
            if (date.empty() || records.empty()) return std::nullopt;  // undated draws count nowhere
            return drawsOf(records);
        });
    return true;
}

DashboardFigures DashboardAggregates::compute(const LoadedData& data, const DashboardRequest& request,
                                              CivilDate today) {
    // When update gives false, the figures are worked out over the loaded data directly, and the
    // kept figures wait for a later call.
    if (!update(data)) return computeDashboard(data, request, today);
    Source source(*this, data);
    return computeDashboard(data, source, request, today);
}

}  // namespace velmora::calc
