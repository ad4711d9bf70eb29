#pragma once

// Rows (snake_case columns) to records (camelCase fields), each column through its value reader,
// read in place from the row the statement sits on.

#include <map>
#include <string>

#include "core/data/records.h"
#include "core/db/result_row.h"

namespace velmora::data {

// A row (key, value) of a key/value table into the map: the key's text takes the value's text.
void addKeyValue(std::map<std::string, std::string>& values, const db::ResultRow& row);
// The settings from their stored key/value texts: a key that has a row takes its text, even an
// empty one; an absent key its default. A month outside 1-12 reads as 1, a retention that is not
// a whole number from 1 to 365 as 30. Other keys are ignored.
AppSettings settingsFromValues(const std::map<std::string, std::string>& stored);

Product productFromRow(const db::ResultRow& row);
CostItem costItemFromRow(const db::ResultRow& row);
BatchCostItem batchCostItemFromRow(const db::ResultRow& row);
ProductionBatch batchFromRow(const db::ResultRow& row);  // without its cost items
Order orderFromRow(const db::ResultRow& row);            // without its lines
OrderItem orderItemFromRow(const db::ResultRow& row);
SaleLine saleLineFromRow(const db::ResultRow& row);
ExpenseCategory categoryFromRow(const db::ResultRow& row);
// A row of expenses joined with category_name and category_kind.
Expense expenseFromRow(const db::ResultRow& row);
InventoryEntry inventoryEntryFromRow(const db::ResultRow& row);
Draw drawFromRow(const db::ResultRow& row);
BackupRecord backupFromRow(const db::ResultRow& row);

}  // namespace velmora::data
