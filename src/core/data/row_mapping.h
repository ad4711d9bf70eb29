#pragma once

// Rows (snake_case columns) to records (camelCase fields), each column through its value reader.

#include <vector>

#include "core/data/records.h"
#include "core/db/sql_types.h"

namespace velmora::data {

// The settings rows (key, value): a key that has a row takes its text, even an empty one; an
// absent key its default. A month outside 1-12 reads as 1, a retention that is not a whole
// number from 1 to 365 as 30. Other keys are ignored.
AppSettings settingsFromRows(const std::vector<db::Row>& rows);
SharedSettings sharedSettingsFromRows(const std::vector<db::Row>& rows);

Product productFromRow(const db::Row& row);
CostItem costItemFromRow(const db::Row& row);
BatchCostItem batchCostItemFromRow(const db::Row& row);
ProductionBatch batchFromRow(const db::Row& row);  // without its cost items
Order orderFromRow(const db::Row& row);            // without its lines
OrderItem orderItemFromRow(const db::Row& row);
SaleLine saleLineFromRow(const db::Row& row);
ExpenseCategory categoryFromRow(const db::Row& row);
// A row of expenses joined with category_name and category_kind.
Expense expenseFromRow(const db::Row& row);
InventoryEntry inventoryEntryFromRow(const db::Row& row);
Draw drawFromRow(const db::Row& row);
BackupRecord backupFromRow(const db::Row& row);

// Every row through one of the mappings above, in order.
template <class Record>
std::vector<Record> mapRows(const std::vector<db::Row>& rows, Record (*map)(const db::Row&)) {
    std::vector<Record> records;
    records.reserve(rows.size());
    for (const auto& row : rows) records.push_back(map(row));
    return records;
}

}  // namespace velmora::data
