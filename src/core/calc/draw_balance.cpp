/*
 * Nets draws against repayments by month and sums net profit by month, then walks the union of
 * those months in key order to build running totals. buildDrawBalanceRows is netDrawsByMonth
 * followed by buildDrawBalanceRowsByMonth. summarizeDrawBalance reads only the last row, so it
 * depends on the rows being in that order. All sums go through checkedAdd and checkedSub.
 */
#include "core/calc/draw_balance.h"

#include <algorithm>

#include "core/primitives/arithmetic.h"

namespace velmora::calc {

std::map<std::string, Yen> netDrawsByMonth(std::span<const Draw> draws) {
    std::map<std::string, Yen> byMonth;
    for (const auto& draw : draws) {
        if (draw.drawDate.empty()) continue;
        // Any kind other than "repay" adds, so an unrecognised kind counts as a draw.
        auto& net = byMonth[draw.drawDate.substr(0, 7)];
        net = draw.kind == "repay" ? checkedSub(net, draw.amount) : checkedAdd(net, draw.amount);
    }
    return byMonth;
}

std::vector<DrawBalanceRow> buildDrawBalanceRows(std::span<const ProfitRow> profitRows, std::span<const Draw> draws,
                                                 Yen monthlyPlan) {
    return buildDrawBalanceRowsByMonth(profitRows, netDrawsByMonth(draws), monthlyPlan);
}

std::vector<DrawBalanceRow> buildDrawBalanceRowsByMonth(std::span<const ProfitRow> profitRows,
                                                        const std::map<std::string, Yen>& drawsByMonth,
                                                        Yen monthlyPlan) {
    std::map<std::string, Yen> profitByMonth;
    for (const auto& row : profitRows) {
        if (row.month.empty()) continue;
        auto& profit = profitByMonth[row.month.substr(0, 7)];
        profit = checkedAdd(profit, row.netProfit);
    }
    // Every month with a draw or a profit row gets an entry; the others are never listed.
    std::map<std::string, DrawBalanceRow> months;
    // std::map keys sort as text, so "yyyy-MM" months come oldest first.
    for (const auto& [month, profit] : profitByMonth) months[month].profit = profit;
    for (const auto& [month, net] : drawsByMonth) months[month].drawNet = net;

    // A negative plan adds 0 per month, and planGap stays 0 unless the plan is above 0.
    const Yen plan = std::max<Yen>(0, monthlyPlan);
    std::vector<DrawBalanceRow> rows;
    rows.reserve(months.size());
    Yen cumProfit = 0;
    Yen cumPlan = 0;
    Yen cumDraw = 0;
    for (auto& [month, row] : months) {
        cumProfit = checkedAdd(cumProfit, row.profit);
        // The plan accrues once per listed month only: with months 2024-01 and 2024-03 and a plan
        // of 100, cumPlan ends at 200, not 300.
        cumPlan = checkedAdd(cumPlan, plan);
        cumDraw = checkedAdd(cumDraw, row.drawNet);
        row.month = month;
        row.cumProfit = cumProfit;
        row.plan = plan;
        row.cumPlan = cumPlan;
        row.cumDraw = cumDraw;
        row.balance = checkedSub(cumProfit, cumDraw);
        row.planGap = monthlyPlan > 0 ? checkedSub(cumPlan, cumDraw) : 0;
        // The rows are moved out of the map, which is discarded on return.
        rows.push_back(std::move(row));
    }
    return rows;
}

DrawBalanceSummary summarizeDrawBalance(std::span<const DrawBalanceRow> rows) {
    if (rows.empty()) return {};
    const auto& last = rows.back();
    return {last.cumDraw, last.cumProfit, last.balance, last.planGap, last.plan};
}

}  // namespace velmora::calc
