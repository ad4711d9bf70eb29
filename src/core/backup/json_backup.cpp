#include "core/backup/json_backup.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/backup/backup_files.h"
#include "core/forms/write_limits.h"
#include "core/sync/sync_tables.h"

namespace velmora::backup {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

std::string sqlName(std::string_view name) {
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + "\"";
}

[[noreturn]] void formatError() { throw std::runtime_error(std::string(JSON_FORMAT_ERROR)); }

db::SqlValue sqlValue(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return nullptr;
    case json::value_t::boolean:
        return std::int64_t(value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return value.get<std::string>();
    default:
        formatError();
    }
}

// The restore deletes every row of a restored table and inserts the file's rows, and the capture
// triggers record both. Sent as they are, the other devices would delete each row that comes
// back (a delete of a parent there also takes the children that only they know of) and then
// skip its re-insert, older than that delete. So the restored rows of the synchronised tables
// take as `updated_at` the restore's time (later than every captured delete, by the database's
// clock, which stamps the captures), keeping `created_at` from the file, and the captured
// deletes of the rows that come back are dropped: the other devices receive deletes only for the
// rows the file does not hold, and every restored row as a version newer than any before it.
// The restore's time and the first outbox row of the restore are kept in sync_meta for the
// length of the transaction.
constexpr const char* MARK_OUTBOX_START_SQL =
    "INSERT OR REPLACE INTO sync_meta (key, value) "
    "SELECT 'restore_outbox_start', COALESCE(MAX(id), 0) FROM sync_outbox";
constexpr const char* DROP_RETURNING_DELETES_SQL =
    "DELETE FROM sync_outbox WHERE id IN (SELECT d.id FROM sync_outbox d JOIN sync_outbox u "
    "ON u.entity_table = d.entity_table AND u.entity_id = d.entity_id AND u.op = 'upsert' AND u.id > d.id "
    "WHERE d.op = 'delete' AND d.id > (SELECT CAST(value AS INTEGER) FROM sync_meta WHERE key = 'restore_outbox_start'))";
constexpr std::string_view STAMPED_COLUMN = "updated_at";
constexpr const char* WRITE_RESTORE_STAMP_SQL =
    "INSERT OR REPLACE INTO sync_meta (key, value) "
    "SELECT 'restore_stamp', CASE WHEN latest_delete IS NULL OR clock > latest_delete THEN clock "
    "ELSE strftime('%Y-%m-%dT%H:%M:%fZ', latest_delete, '+0.001 seconds') END "
    "FROM (SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS clock, "
    "(SELECT MAX(changed_at) FROM sync_outbox WHERE op = 'delete') AS latest_delete)";
constexpr const char* READ_RESTORE_STAMP_SQL = "(SELECT value FROM sync_meta WHERE key = 'restore_stamp')";
constexpr const char* DROP_RESTORE_MARKS_SQL =
    "DELETE FROM sync_meta WHERE key IN ('restore_stamp', 'restore_outbox_start')";

// The restored figures and dates meet the bounds and the date rule of the write commands, so a
// restore cannot bring back what no command would write (an amount the figures overflow on, a
// date no period holds). Figures must be numbers: SQLite would read a text such as "1e308" as one.
enum class ValueRule { Amount, Quantity, Date, OptionalDate };

struct CheckedColumn {
    std::string_view table;
    std::string_view column;
    ValueRule rule;
};

constexpr std::array<CheckedColumn, 19> kCheckedColumns{{
    {"products", "price", ValueRule::Amount},
    {"products", "break_even_initial_cost", ValueRule::Amount},
    {"products", "sale_start_date", ValueRule::OptionalDate},
    {"products", "sale_end_date", ValueRule::OptionalDate},
    {"product_cost_items", "unit_amount", ValueRule::Amount},
    {"production_batches", "quantity", ValueRule::Quantity},
    {"batch_cost_items", "amount", ValueRule::Amount},
    {"orders", "order_date", ValueRule::Date},
    {"orders", "shipping_income", ValueRule::Amount},
    {"orders", "discount", ValueRule::Amount},
    {"orders", "payment_fee", ValueRule::Amount},
    {"order_items", "quantity", ValueRule::Quantity},
    {"order_items", "unit_price", ValueRule::Amount},
    {"expenses", "expense_date", ValueRule::Date},
    {"expenses", "amount", ValueRule::Amount},
    {"inventory_entries", "entry_date", ValueRule::Date},
    {"inventory_entries", "quantity", ValueRule::Quantity},
    {"draws", "draw_date", ValueRule::Date},
    {"draws", "amount", ValueRule::Amount},
}};

void checkValue(const json& value, ValueRule rule) {
    switch (rule) {
    case ValueRule::Amount:
    case ValueRule::Quantity:
        if (value.is_null()) return;  // the column's NOT NULL answers for it
        if (!value.is_number()) formatError();
        if (rule == ValueRule::Amount)
            forms::requireAmountWithinLimit(value);
        else
            forms::requireQuantityWithinLimit(value);
        return;
    case ValueRule::Date:
        if (!value.is_string()) throw std::invalid_argument(std::string(forms::kDateFormatMessage));
        forms::requireDate(value.get_ref<const std::string&>(), forms::kDateFormatMessage);
        return;
    case ValueRule::OptionalDate:
        if (value.is_null()) return;
        if (!value.is_string()) throw std::invalid_argument(std::string(forms::kDateFormatMessage));
        forms::requireOptionalDate(value.get<std::string>());
        return;
    }
}

bool isStamped(std::string_view table, const std::vector<std::string>& columns) {
    return sync::isSyncedTable(table) &&
           std::find(columns.begin(), columns.end(), STAMPED_COLUMN) != columns.end();
}

}  // namespace

BackupSchema readBackupSchema(const SchemaQuery& select) {
    BackupSchema schema;
    for (const std::string_view table : BACKUP_TABLES) {
        auto& columns = schema.columns[std::string(table)];
        for (const auto& row : select("SELECT name FROM pragma_table_info(?) ORDER BY cid", {std::string(table)}))
            columns.push_back(row.at("name").get<std::string>());
        for (const auto& row : select("SELECT DISTINCT \"table\" AS parent FROM pragma_foreign_key_list(?)",
                                               {std::string(table)})) {
            const auto parent = row.at("parent").get<std::string>();
            const bool backedUp = std::find(BACKUP_TABLES.begin(), BACKUP_TABLES.end(), parent) != BACKUP_TABLES.end();
            if (backedUp && parent != table) schema.references.emplace_back(table, parent);
        }
    }
    return schema;
}

ordered_json buildJsonBackup(const SchemaQuery& select, const std::string& exportedAt) {
    const BackupSchema schema = readBackupSchema(select);
    ordered_json tables = ordered_json::object();
    for (const std::string_view table : BACKUP_TABLES) {
        const auto& columns = schema.columns.at(std::string(table));
        ordered_json rows = ordered_json::array();
        for (const auto& row : select("SELECT * FROM " + sqlName(table), {})) {
            ordered_json ordered = ordered_json::object();
            for (const auto& column : columns) ordered[column] = ordered_json(row.at(column));
            rows.push_back(std::move(ordered));
        }
        tables[std::string(table)] = std::move(rows);
    }
    return ordered_json{{"app", "VELMORA-FINANCE"}, {"schemaVersion", 1}, {"exportedAt", exportedAt},
                        {"tables", std::move(tables)}};
}

std::vector<db::SqlStatement> jsonRestoreStatements(const json& document, const BackupSchema& schema) {
    if (!document.is_object() && !document.is_array()) formatError();
    const auto app = document.is_object() ? document.find("app") : document.end();
    if (!document.is_object() || app == document.end() || *app != "VELMORA-FINANCE")
        throw std::runtime_error(std::string(FOREIGN_BACKUP_ERROR));
    const auto tables = document.find("tables");
    if (tables == document.end() || !tables->is_object()) formatError();

    std::vector<std::string_view> held;
    for (const std::string_view table : BACKUP_TABLES) {
        const auto member = tables->find(table);
        if (member == tables->end()) continue;
        if (!member->is_array()) formatError();
        held.push_back(table);
    }
    const auto holds = [&](std::string_view table) { return std::find(held.begin(), held.end(), table) != held.end(); };
    for (const auto& [child, parent] : schema.references)
        if (holds(parent) && !holds(child)) formatError();

    std::vector<db::SqlStatement> statements{{MARK_OUTBOX_START_SQL, {}}};
    for (auto table = held.rbegin(); table != held.rend(); ++table)
        statements.push_back({"DELETE FROM " + sqlName(*table), {}});
    statements.push_back({WRITE_RESTORE_STAMP_SQL, {}});
    for (const std::string_view table : held) {
        const json& rows = (*tables)[std::string(table)];
        if (rows.empty()) continue;
        const auto& known = schema.columns.at(std::string(table));
        const bool stamped = isStamped(table, known);
        if (!rows.front().is_object()) formatError();
        std::vector<std::string> columns;
        for (const auto& [name, value] : rows.front().items())
            if (std::find(known.begin(), known.end(), name) != known.end()) columns.push_back(name);
        if (columns.empty()) formatError();
        if (stamped && std::find(columns.begin(), columns.end(), STAMPED_COLUMN) == columns.end())
            columns.emplace_back(STAMPED_COLUMN);
        const auto fromFile = [&](const std::string& column) { return !stamped || column != STAMPED_COLUMN; };
        // A column the first row names is written for every row (as null where a row lacks it).
        std::vector<std::pair<std::string, ValueRule>> checked;
        for (const auto& rule : kCheckedColumns)
            if (rule.table == table && std::find(columns.begin(), columns.end(), rule.column) != columns.end())
                checked.emplace_back(rule.column, rule.rule);
        std::string names, marks;
        for (const auto& column : columns) {
            names += (names.empty() ? "" : ", ") + sqlName(column);
            marks += (marks.empty() ? "" : ", ") + std::string(fromFile(column) ? "?" : READ_RESTORE_STAMP_SQL);
        }
        const std::string sql = "INSERT INTO " + sqlName(table) + " (" + names + ") VALUES (" + marks + ")";
        for (const json& row : rows) {
            if (!row.is_object()) formatError();
            for (const auto& [column, rule] : checked) {
                const auto value = row.find(column);
                checkValue(value == row.end() ? json() : *value, rule);
            }
            db::Params values;
            values.reserve(columns.size());
            for (const auto& column : columns) {
                if (!fromFile(column)) continue;
                const auto value = row.find(column);
                values.push_back(value == row.end() ? db::SqlValue(nullptr) : sqlValue(*value));
            }
            statements.push_back({sql, std::move(values)});
        }
    }
    statements.push_back({DROP_RETURNING_DELETES_SQL, {}});
    statements.push_back({DROP_RESTORE_MARKS_SQL, {}});
    return statements;
}

}  // namespace velmora::backup
