#pragma once

// The export workbooks: the full finance workbook of a period, the sales workbook and the
// expenses workbook, each returned as the bytes of an .xlsx file.

#include <cstdint>
#include <functional>
#include <memory>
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
#include "core/reports/xlsx_writer.h"

namespace velmora::reports {

// A list whose records are made one at a time as they are reached, so that a long list is never
// held as records: how many there are and the record at each place.
template <class T>
class RecordList {
public:
    RecordList() = default;
    RecordList(std::size_t size, std::function<T(std::size_t)> at) : size_(size), at_(std::move(at)) {}
    // A short list held as its records.
    RecordList(std::vector<T> records)  // NOLINT: a list is made from its records
        : size_(records.size()),
          at_([held = std::make_shared<const std::vector<T>>(std::move(records))](std::size_t k) {
              return (*held)[k];
          }) {}

    std::size_t size() const { return size_; }
    T operator[](std::size_t k) const { return at_(k); }

private:
    std::size_t size_ = 0;
    std::function<T(std::size_t)> at_;
};

// Every list already limited to the period, except the products and their costs.
struct FinanceWorkbookInput {
    std::string companyName;
    std::string periodLabel;
    calc::ProfitSummary stats;
    RecordList<SaleLine> saleLines;
    std::vector<Expense> expenses;
    std::vector<Product> products;
    std::unordered_map<Id, std::vector<CostItem>> costItemsByProduct;
    std::unordered_map<Id, std::vector<ProductionBatch>> batchesByProduct;
    RecordList<Order> orders;
    std::vector<calc::ProductProfitRow> ranking;
    std::vector<calc::ExpenseBreakdownRow> expenseBreakdown;  // carried along; no sheet shows it
    std::vector<calc::MonthlySummaryRow> monthlySummary;
    data::UnitCosts unitCosts;
};

// Eight sheets: Dashboard, Sales, Expenses, Products, Product Costs, Orders, Profit Analysis and
// Monthly Summary. A sheet holds at most `rowsPerSheet` rows; a table's other rows continue on
// "<sheet> (2)" and so on. Throws std::runtime_error when the workbook cannot be written.
WorkbookFile buildExcelWorkbook(const FinanceWorkbookInput& input, std::uint32_t rowsPerSheet = MAX_SHEET_ROWS);

// One sheet "Sales": totals of the lines of orders neither cancelled nor refunded, then every line.
WorkbookFile buildSalesWorkbook(std::span<const SaleLine> lines, const std::string& title = "売上一覧",
                                std::uint32_t rowsPerSheet = MAX_SHEET_ROWS);

// One sheet "Expenses": totals (no category counts as variable), then every expense.
WorkbookFile buildExpensesWorkbook(std::span<const Expense> expenses, const std::string& title = "経費一覧");

}  // namespace velmora::reports
