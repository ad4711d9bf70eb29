#pragma once

// The dashboard's figures kept by date, so that asking for them after a write costs the dates the
// write touched and the days and products of the ranges asked for, not the order lines.
//
// Per date text: the counted orders' discounts and shipping income and their lines summed per
// product (pieces, goods, shares of discounts and payment fees), the expenses summed and by
// category with the shared ones listed, the draws netted. The sales also per month (the first
// seven characters of the date), so that a range's whole months cost one step each. Unit costs are not kept: cost is
// pieces times the unit cost of the moment the figures are asked for, so a change of costs or
// products needs no work here. Where an order or expense's place in its list sets a figure (the
// products' and categories' first appearance), dates are visited newest first, as the lists are.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/calc/dashboard.h"
#include "core/data/data_store.h"

namespace velmora::calc {

class DashboardAggregates {
public:
    // Notes what a change of the store replaced: the dates it touched are worked out again, and a
    // list replaced whole is read whole, when the figures are next asked for.
    void note(const data::StoreChange& change);

    // What computeDashboard gives over `data`, the store's state after the changes noted. Lists
    // not held newest date first are read afresh, by computeDashboard itself.
    DashboardFigures compute(const LoadedData& data, const DashboardRequest& request, CivilDate today = todayLocal());

    // The figures of one date; the sales also of a month.
    struct DaySales {
        std::size_t countedOrders = 0;
        Yen discount = 0;
        Yen shippingIncome = 0;
        std::vector<ProductLineTotals> products;  // by first line, newest order first
    };
    struct DayExpenses {
        std::size_t count = 0;
        Yen total = 0;
        std::vector<std::pair<std::string, Yen>> categories;  // by first appearance
        std::vector<SharedExpense> shared;
    };
    struct DayDraws {
        std::size_t count = 0;
        Yen net = 0;  // draws minus repayments
    };

    // One dated list's figures by date text, and the dates to work out again.
    template <class Day>
    struct Dated {
        std::map<std::string, Day, std::less<>> days;
        bool whole = true;  // every date
        std::set<std::string, std::less<>> touched;
    };

private:
    class Source;

    // Brings each list's dates up to date; false when a list is not held newest date first.
    bool update(const LoadedData& data);
    DaySales salesOf(const LoadedData& data, std::string_view date);
    // Sums again the days of the month `month`.
    void sumMonth(std::string_view month);

    struct MonthSales {
        DaySales sums;
        std::string firstDay;  // its dates' keys in sales_.days
        std::string lastDay;
    };

    Dated<DaySales> sales_;
    std::map<std::string, MonthSales, std::less<>> months_;
    Dated<DayExpenses> expenses_;
    Dated<DayDraws> draws_;
    // Per product number of the order list, its place in the date's products being summed.
    std::vector<std::uint32_t> slotOf_;
};

}  // namespace velmora::calc
