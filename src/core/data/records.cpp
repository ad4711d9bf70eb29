/*
 * Turns the records into wire JSON and back by walking each record's table description, and keeps
 * the registry of described tables. putColumns and takeColumns visit the described columns through
 * forEachMember, writing or reading each member under its column's wire key. The record types that
 * hold more than their columns (a batch's cost items, an order's items, an expense's joined
 * category fields) handle those after the columns. Records that map no table get their converters
 * from a plain member list instead.
 */
#include "core/data/records.h"

#include <algorithm>

#include "core/data/json_fields.h"

namespace velmora {

namespace data {

// Drops each underscore and raises the character after it with c - 'a' + 'A', which capitalises a
// lowercase ASCII letter: "break_even_initial_cost" gives "breakEvenInitialCost". A trailing
// underscore is simply dropped.
std::string camelCase(std::string_view name) {
    std::string wire;
    bool upper = false;
    for (const char c : name) {
        if (c == '_') {
            upper = true;
        } else {
            wire += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return wire;
}

// Matches the column's own snake_case name, not its wire name, by a linear scan; the first match
// wins and null means none.
const ColumnDescription* TableDescription::column(std::string_view name) const {
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.name == name; });
    return found == columns.end() ? nullptr : &*found;
}

}  // namespace data

namespace {

// The described columns the record holds, under their wire names.
template <class Record>
void putColumns(nlohmann::json& j, const data::RecordTable<Record>& table, const Record& v) {
    // Resets j to an empty object first, so its earlier contents are gone and a record still
    // writes {} when no column is visited.
    j = nlohmann::json::object();
    data::forEachMember(table, [&](const data::ColumnDescription& column, auto member) {
        j[column.wire] = json_fields::write(v.*member);
    });
}

template <class Record>
void takeColumns(const nlohmann::json& j, const data::RecordTable<Record>& table, Record& v) {
    // Checked before any member is read, so a non-object leaves v untouched and throws the same
    // type_error that a mistyped member would.
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &j);
    data::forEachMember(table, [&](const data::ColumnDescription& column, auto member) {
        json_fields::read(j, column.wire.c_str(), v.*member);
    });
}

}  // namespace

// Built once on first call; unlike the record tables, it gives each column's wire name itself.
const data::TableDescription& sharedSettingsTable() {
    static const data::TableDescription table{"shared_settings",
                                              "key",
                                              {{"key", "key", data::ColumnKind::Text},
                                               {"value", "value", data::ColumnKind::Text},
                                               {"updated_at", "updatedAt", data::ColumnKind::Stamp}}};
    return table;
}

// Holds pointers to the function-local statics of tableOf and sharedSettingsTable, so they stay
// valid for the whole run; a new table record must be listed here to be found by name.
const std::vector<const data::TableDescription*>& describedTables() {
    static const std::vector<const data::TableDescription*> tables = {
        &data::tableOf<Product>().table,
        &data::tableOf<CostItem>().table,
        &data::tableOf<ProductionBatch>().table,
        &data::tableOf<BatchCostItem>().table,
        &data::tableOf<Order>().table,
        &data::tableOf<OrderItem>().table,
        &data::tableOf<Expense>().table,
        &data::tableOf<ExpenseCategory>().table,
        &data::tableOf<InventoryEntry>().table,
        &data::tableOf<Draw>().table,
        &sharedSettingsTable(),
    };
    return tables;
}

// Linear scan over the listed tables by their snake_case name, such as "orders".
const data::TableDescription* findDescribedTable(std::string_view name) {
    const auto& tables = describedTables();
    const auto found =
        std::find_if(tables.begin(), tables.end(), [&](const auto* table) { return table->name == name; });
    return found == tables.end() ? nullptr : *found;
}

// Table records: their described columns, plus what the record gathers besides.
#define VELMORA_TABLE_RECORD(Type)                                                              \
    void to_json(nlohmann::json& j, const Type& v) { putColumns(j, data::tableOf<Type>(), v); } \
    void from_json(const nlohmann::json& j, Type& v) { takeColumns(j, data::tableOf<Type>(), v); }

VELMORA_TABLE_RECORD(Product)
VELMORA_TABLE_RECORD(CostItem)
VELMORA_TABLE_RECORD(BatchCostItem)
VELMORA_TABLE_RECORD(OrderItem)
VELMORA_TABLE_RECORD(ExpenseCategory)
VELMORA_TABLE_RECORD(InventoryEntry)
VELMORA_TABLE_RECORD(Draw)

#undef VELMORA_TABLE_RECORD

void to_json(nlohmann::json& j, const ProductionBatch& v) {
    // The nested cost items are no column of the table, so they are written after the columns.
    putColumns(j, data::tableOf<ProductionBatch>(), v);
    VELMORA_JSON_PUT(costItems)
}
void from_json(const nlohmann::json& j, ProductionBatch& v) {
    // Reading the columns first makes a non-object throw before the cost items are looked at.
    takeColumns(j, data::tableOf<ProductionBatch>(), v);
    VELMORA_JSON_GET(costItems)
}

void to_json(nlohmann::json& j, const Order& v) {
    putColumns(j, data::tableOf<Order>(), v);
    VELMORA_JSON_PUT(items)
}
void from_json(const nlohmann::json& j, Order& v) {
    takeColumns(j, data::tableOf<Order>(), v);
    VELMORA_JSON_GET(items)
}

// The joined category fields are left off entirely when the expense has no category.
void to_json(nlohmann::json& j, const Expense& v) {
    putColumns(j, data::tableOf<Expense>(), v);
    if (v.categoryName) j["categoryName"] = *v.categoryName;
    if (v.categoryKind) j["categoryKind"] = *v.categoryKind;
}
void from_json(const nlohmann::json& j, Expense& v) {
    takeColumns(j, data::tableOf<Expense>(), v);
    VELMORA_JSON_GET(categoryName)
    VELMORA_JSON_GET(categoryKind)
}

// Repeats one member list for writer and reader, so a member left off the list is neither sent nor
// read back.
#define VELMORA_JSON_RECORD(Type, ...)     \
    VELMORA_JSON_WRITER(Type, __VA_ARGS__) \
    VELMORA_JSON_READER(Type, __VA_ARGS__)

// AppSettings, SaleLine and BackupRecord map no table, so these lists are the only place their
// wire keys are named.
VELMORA_JSON_RECORD(AppSettings, companyName, currency, fiscalStartMonth, logoPath, themeMode, backupSchedule,
                    backupRetention, setupComplete)
VELMORA_JSON_RECORD(SaleLine, id, orderId, orderNumber, date, productId, quantity, unitPrice, lineSubtotal,
                    orderDiscount, shippingIncome, paymentFee, channel, paymentMethod, customerName, status, memo)
VELMORA_JSON_RECORD(BackupRecord, id, fileName, filePath, kind, size, createdAt)

}  // namespace velmora
