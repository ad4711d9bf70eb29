#pragma once

// Month by month: profit against the owner's draws and the monthly draw plan.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/data/records.h"

namespace velmora::calc {

// A month's net profit; `month` is read by its first 7 characters.
struct ProfitRow {
    std::string month;
    Yen netProfit = 0;
};

struct DrawBalanceRow {
    std::string month;  // "yyyy-MM"
    Yen profit = 0;
    Yen cumProfit = 0;
    Yen plan = 0;  // the monthly plan, never below 0
    Yen cumPlan = 0;
    Yen drawNet = 0;  // draws minus repayments
    Yen cumDraw = 0;
    Yen balance = 0;  // cumProfit - cumDraw
    Yen planGap = 0;  // cumPlan - cumDraw while a plan above 0 is set, else 0
};

struct DrawBalanceSummary {
    Yen totalDraw = 0;
    Yen totalProfit = 0;
    Yen balance = 0;
    Yen planGap = 0;
    Yen planMonthly = 0;
};

// Draws minus repayments by month ("yyyy-MM", the first 7 characters of the date); draws without
// a date are left out.
std::map<std::string, Yen> netDrawsByMonth(std::span<const Draw> draws);

// One row per month that has a profit row or a draw, oldest first, with running sums.
std::vector<DrawBalanceRow> buildDrawBalanceRows(std::span<const ProfitRow> profitRows, std::span<const Draw> draws,
                                                 Yen monthlyPlan);
// The same from the draws already netted by month (netDrawsByMonth).
std::vector<DrawBalanceRow> buildDrawBalanceRowsByMonth(std::span<const ProfitRow> profitRows,
                                                        const std::map<std::string, Yen>& drawsByMonth,
                                                        Yen monthlyPlan);

// The last row's figures; all 0 without rows.
DrawBalanceSummary summarizeDrawBalance(std::span<const DrawBalanceRow> rows);

}  // namespace velmora::calc
