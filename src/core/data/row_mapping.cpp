/*
 * Turns result rows into records and settings. Most record kinds go through fromRow, which walks
 * the table description's members and reads each described column with the readCell overload that
 * matches the member's type, so a column added to a description is read without changes here. Sale
 * lines and backups are read field by field by column name instead. Settings take two steps:
 * addKeyValue gathers each key/value row into a map, then settingsFromValues picks the known keys
 * out of it and bounds the numeric ones.
 */
#include "core/data/row_mapping.h"

#include <cmath>
#include <map>

#include "core/data/value_readers.h"

namespace velmora::data {

namespace {

// The column's value, null when the row lacks the column.
db::Cell column(const db::ResultRow& row, const char* name) { return row[name]; }

// A missing or null column reads as 0 through integer, since toNumber reads null as 0; text gives
// toStr's fallback for any cell that is not text.
std::string text(const db::ResultRow& row, const char* name) { return toStr(row[name]); }
std::int64_t integer(const db::ResultRow& row, const char* name) { return toInteger(row[name]); }

// A whole number within [low, high] read from a settings text, or the default.
int boundedSetting(const std::string& stored, int low, int high, int fallback) {
    const auto number = parseDecimal(stored);
    // For example, "6" gives 6, while "6.5", "13", "abc" and "" all give the fallback, because
    // parseDecimal reads a blank text as 0, which is below any low of 1.
    if (!number || std::trunc(*number) != *number || *number < low || *number > high) return fallback;
    // The cast cannot overflow here, because the number has already been checked to lie within
    // [low, high].
    return static_cast<int>(*number);
}

// Each column the record holds, through the value reader of its member's type.
void readCell(const db::Cell& cell, std::int64_t& out) { out = toInteger(cell); }
void readCell(const db::Cell& cell, std::string& out) { out = toStr(cell); }
void readCell(const db::Cell& cell, bool& out) { out = toBool(cell); }
void readCell(const db::Cell& cell, std::optional<std::string>& out) { out = toTextOrNull(cell); }
void readCell(const db::Cell& cell, std::optional<Id>& out) { out = toRefId(cell); }
void readCell(const db::Cell& cell, AllocationRatios& out) { out = parseAllocationRatios(cell); }

// Record must be default-constructible; any member its description leaves out keeps its default
// value.
template <class Record>
Record fromRow(const RecordTable<Record>& table, const db::ResultRow& row) {
    Record record;
    forEachMember(table, [&](const ColumnDescription& described, auto member) {
        // The column is read by its snake_case name. A column the query did not select gives a
        // null cell, so the member takes whatever its reader returns for null.
        readCell(row[described.name.c_str()], record.*member);
    });
    return record;
}

}  // namespace

void addKeyValue(std::map<std::string, std::string>& values, const db::ResultRow& row) {
    // A repeated key keeps the value of the last row added.
    values[text(row, "key")] = text(row, "value");
}

AppSettings settingsFromValues(const std::map<std::string, std::string>& stored) {
    AppSettings settings;
    const auto take = [&stored](const char* key, std::string& field) {
        if (const auto it = stored.find(key); it != stored.end()) field = it->second;
    };
    take("companyName", settings.companyName);
    take("currency", settings.currency);
    take("logoPath", settings.logoPath);
    take("themeMode", settings.themeMode);
    take("backupSchedule", settings.backupSchedule);
    if (const auto it = stored.find("fiscalStartMonth"); it != stored.end()) {
        settings.fiscalStartMonth = boundedSetting(it->second, 1, 12, AppSettings{}.fiscalStartMonth);
    }
    if (const auto it = stored.find("backupRetention"); it != stored.end()) {
        settings.backupRetention = boundedSetting(it->second, 1, 365, AppSettings{}.backupRetention);
    }
    if (const auto it = stored.find("setupComplete"); it != stored.end()) {
        // Only the exact text "true" sets the flag; a present key with any other text, such as "1"
        // or "True", sets it false.
        settings.setupComplete = it->second == "true";
    }
    return settings;
}

Product productFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<Product>(), row); }
CostItem costItemFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<CostItem>(), row); }
BatchCostItem batchCostItemFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<BatchCostItem>(), row); }
ProductionBatch batchFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<ProductionBatch>(), row); }
Order orderFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<Order>(), row); }
OrderItem orderItemFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<OrderItem>(), row); }

// A sale line has no table description, so it is read column by column; every id and amount goes
// through integer, so a missing column reads as 0.
SaleLine saleLineFromRow(const db::ResultRow& row) {
    SaleLine s;
    s.id = integer(row, "id");
    s.orderId = integer(row, "order_id");
    s.orderNumber = text(row, "order_number");
    s.date = text(row, "date");
    s.productId = integer(row, "product_id");
    s.quantity = integer(row, "quantity");
    s.unitPrice = integer(row, "unit_price");
    s.lineSubtotal = integer(row, "line_subtotal");
    s.orderDiscount = integer(row, "order_discount");
    s.shippingIncome = integer(row, "shipping_income");
    s.paymentFee = integer(row, "payment_fee");
    s.channel = text(row, "channel");
    s.paymentMethod = text(row, "payment_method");
    s.customerName = text(row, "customer_name");
    s.status = text(row, "status");
    s.memo = text(row, "memo");
    return s;
}

ExpenseCategory categoryFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<ExpenseCategory>(), row); }

Expense expenseFromRow(const db::ResultRow& row) {
    // The expense's own columns come from its description; the joined category columns are not
    // described, so they are read afterwards.
    Expense e = fromRow(data::tableOf<Expense>(), row);
    // The joined category: absent when the expense has none (or names one that is gone).
    e.categoryName = toTextOrNull(column(row, "category_name"));
    e.categoryKind = toTextOrNull(column(row, "category_kind"));
    return e;
}

InventoryEntry inventoryEntryFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<InventoryEntry>(), row); }
Draw drawFromRow(const db::ResultRow& row) { return fromRow(data::tableOf<Draw>(), row); }

// Read by hand like sale lines: a missing size or id reads as 0.
BackupRecord backupFromRow(const db::ResultRow& row) {
    BackupRecord b;
    b.id = integer(row, "id");
    b.fileName = text(row, "file_name");
    b.filePath = text(row, "file_path");
    b.kind = text(row, "kind");
    b.size = integer(row, "size");
    b.createdAt = text(row, "created_at");
    return b;
}

}  // namespace velmora::data
