#include "core/sync/sync_tables.h"

#include <algorithm>

namespace velmora::sync {

namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

std::string instant(const std::string& expression) { return "COALESCE(julianday(" + expression + "), 0)"; }

const std::vector<SyncTableSpec>& SYNC_TABLES() {
    static const std::vector<SyncTableSpec> tables = {
        {"products", "id",
         {"id", "product_id", "sku", "name", "category", "variation", "size", "color", "price", "image_path", "memo",
          "sale_start_date", "sale_end_date", "is_active", "archived_at", "cost_method", "break_even_initial_cost",
          "created_at", "updated_at"}},
        {"product_cost_items", "id",
         {"id", "product_id", "label", "unit_amount", "sort_order", "created_at", "updated_at"}},
        {"production_batches", "id", {"id", "product_id", "batch_name", "quantity", "note", "created_at", "updated_at"}},
        {"batch_cost_items", "id", {"id", "batch_id", "label", "amount", "sort_order", "created_at", "updated_at"}},
        {"orders", "id",
         {"id", "order_number", "order_date", "status", "channel", "payment_method", "customer_name",
          "shipping_income", "discount", "payment_fee", "memo", "created_at", "updated_at"}},
        {"order_items", "id",
         {"id", "order_id", "product_id", "variant", "quantity", "unit_price", "created_at", "updated_at"}},
        {"expenses", "id",
         {"id", "expense_date", "amount", "category_id", "payee", "payment_method", "product_id", "batch_id",
          "is_common", "allocation_method", "allocation_ratios", "receipt_path", "memo", "created_at",
          "updated_at"}},
        {"expense_categories", "id", {"id", "name", "kind", "is_system", "created_at", "updated_at"}},
        {"inventory_entries", "id",
         {"id", "product_id", "entry_date", "type", "quantity", "note", "created_at", "updated_at"}},
        {"draws", "id", {"id", "draw_date", "kind", "amount", "method", "note", "created_at", "updated_at"}},
        {"shared_settings", "key", {"key", "value", "updated_at"}},
    };
    return tables;
}

const SyncTableSpec* findSyncTable(std::string_view table) {
    const auto& tables = SYNC_TABLES();
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const auto& spec) { return spec.table == table; });
    return found == tables.end() ? nullptr : &*found;
}

bool isSyncedTable(std::string_view table) { return findSyncTable(table) != nullptr; }

std::string buildUpsertSql(const SyncTableSpec& spec) {
    std::vector<std::string> placeholders(spec.columns.size(), "?");
    std::vector<std::string> updates;
    for (const auto& column : spec.columns)
        if (column != spec.pk) updates.push_back(column + " = excluded." + column);
    const std::string stored = spec.table + ".";
    const bool hasCreatedAt = std::find(spec.columns.begin(), spec.columns.end(), "created_at") != spec.columns.end();
    const std::string unrecordedWriter =
        hasCreatedAt ? "CASE WHEN " + stored + "created_at = " + stored + "updated_at THEN '' ELSE ? END" : "?";
    return "INSERT INTO " + spec.table + " (" + joined(spec.columns) + ") VALUES (" + joined(placeholders) +
           ") ON CONFLICT(" + spec.pk + ") DO UPDATE SET " + joined(updates) + " WHERE " + instant(stored + "updated_at") +
           " < " + instant("excluded.updated_at") + " OR (" + instant(stored + "updated_at") + " = " +
           instant("excluded.updated_at") + " AND ? >= COALESCE((SELECT w.device_uuid FROM sync_row_writers w WHERE " +
           "w.entity_table = '" + spec.table + "' AND w.entity_key = " + stored + spec.pk + " AND w.updated_at = " +
           stored + "updated_at), " + unrecordedWriter + "))";
}

std::string buildDeleteSql(const SyncTableSpec& spec) {
    return "DELETE FROM " + spec.table + " WHERE " + spec.pk + " = ? AND " + instant("updated_at") + " <= " +
           instant("?");
}

}  // namespace velmora::sync
