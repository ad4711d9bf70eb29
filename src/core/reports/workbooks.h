#pragma once

// The export workbooks: the full finance workbook of a period, the sales workbook and the
// expenses workbook, each returned as the bytes of an .xlsx file.

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/calc/analytics.h"
#include "core/calc/profit.h"
#include "core/calc/ranking.h"
#include "core/data/records.h"
#include "core/data/store_data.h"
#include "core/platform/platform.h"

namespace velmora::reports {

// Every list already limited to the period, except the products and their costs.
struct FinanceWorkbookInput {
    std::string companyName;
    std::string periodLabel;
    calc::ProfitSummary stats;
    std::vector<SaleLine> saleLines;
    std::vector<Expense> expenses;
    std::vector<Product> products;
    std::unordered_map<Id, std::vector<CostItem>> costItemsByProduct;
    std::unordered_map<Id, std::vector<ProductionBatch>> batchesByProduct;
    std::vector<Order> orders;
    std::vector<calc::ProductProfitRow> ranking;
    std::vector<calc::ExpenseBreakdownRow> expenseBreakdown;  // carried along; no sheet shows it
    std::vector<calc::MonthlySummaryRow> monthlySummary;
    data::UnitCosts unitCosts;
};

// Eight sheets: Dashboard, Sales, Expenses, Products, Product Costs, Orders, Profit Analysis and
// Monthly Summary. Throws std::runtime_error when the workbook cannot be written.
platform::Bytes buildExcelWorkbook(const FinanceWorkbookInput& input);

// One sheet "Sales": totals of the lines of orders neither cancelled nor refunded, then every line.
platform::Bytes buildSalesWorkbook(std::span<const SaleLine> lines, const std::string& title = "売上一覧");

// One sheet "Expenses": totals (no category counts as variable), then every expense.
platform::Bytes buildExpensesWorkbook(std::span<const Expense> expenses, const std::string& title = "経費一覧");

}  // namespace velmora::reports
