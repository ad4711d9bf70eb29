#pragma once

// The CSV files of the reports screen: sales lines, expenses and products, one record a line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/data/records.h"

namespace velmora::reports {

// One field's value: nothing, a whole number or a text.
using CsvValue = std::variant<std::monostate, std::int64_t, std::string>;

struct ExpenseCsvRow {
    std::string expenseDate;
    Yen amount = 0;
    std::string categoryName;
    std::string categoryKind;
    std::string payee;
    std::string paymentMethod;
    std::optional<Id> productId;
    bool isCommon = false;
    std::string allocationMethod;
    std::string memo;
};

struct ProductCsvRow {
    std::string productId;  // the user's product code
    std::string sku;
    std::string name;
    std::string category;
    std::string size;
    std::string color;
    Yen price = 0;
    Yen unitCost = 0;  // yen per piece
    std::string memo;
};

// The expense as the reports screen writes it: no category gives an empty name and "variable".
ExpenseCsvRow toExpenseCsvRow(const Expense& expense);

// One value as one field. A text that a spreadsheet would run as a formula (it begins with
// "=", "+", "-", "@", a tab or a carriage return) gets a leading apostrophe; a text holding a
// double quote, comma, line feed or carriage return is quoted with its quotes doubled. Numbers
// are plain decimals. Ill-formed UTF-8 is replaced.
std::string escapeCsvField(const CsvValue& value);

// The escaped fields joined by ",".
std::string toCsvRow(const std::vector<CsvValue>& values);

// The header row and one row per record, joined by "\n", without a line end after the last.
std::string salesToCsv(std::span<const SaleLine> lines);
std::string expensesToCsv(std::span<const ExpenseCsvRow> rows);
std::string productsToCsv(std::span<const ProductCsvRow> rows);

}  // namespace velmora::reports
