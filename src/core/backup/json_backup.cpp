#include "core/backup/json_backup.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <optional>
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


// The insert of one table's rows, by the columns its first row names.
struct TablePlan {
    std::vector<std::string> columns;  // written for every row (as null where a row lacks one)
    bool stamped = false;              // `updated_at` takes the restore's time
    std::vector<std::pair<std::string, ValueRule>> checked;
    std::string sql;

    bool fromFile(const std::string& column) const { return !stamped || column != STAMPED_COLUMN; }
};

TablePlan planFor(std::string_view table, const json& first, const std::vector<std::string>& known) {
    if (!first.is_object()) formatError();
    TablePlan plan;
    plan.stamped = isStamped(table, known);
    for (const auto& [name, value] : first.items())
        if (std::find(known.begin(), known.end(), name) != known.end()) plan.columns.push_back(name);
    if (plan.columns.empty()) formatError();
    if (plan.stamped && std::find(plan.columns.begin(), plan.columns.end(), STAMPED_COLUMN) == plan.columns.end())
        plan.columns.emplace_back(STAMPED_COLUMN);
    for (const auto& rule : kCheckedColumns)
        if (rule.table == table && std::find(plan.columns.begin(), plan.columns.end(), rule.column) != plan.columns.end())
            plan.checked.emplace_back(rule.column, rule.rule);
    std::string names, marks;
    for (const auto& column : plan.columns) {
        names += (names.empty() ? "" : ", ") + sqlName(column);
        marks += (marks.empty() ? "" : ", ") + std::string(plan.fromFile(column) ? "?" : READ_RESTORE_STAMP_SQL);
    }
    plan.sql = "INSERT INTO " + sqlName(table) + " (" + names + ") VALUES (" + marks + ")";
    return plan;
}

// Checks one row and sets `values` to those of its insert.
void readRow(const json& row, const TablePlan& plan, db::Params& values) {
    if (!row.is_object()) formatError();
    for (const auto& [column, rule] : plan.checked) {
        const auto value = row.find(column);
        checkValue(value == row.end() ? json() : *value, rule);
    }
    values.clear();
    for (const auto& column : plan.columns) {
        if (!plan.fromFile(column)) continue;
        const auto value = row.find(column);
        values.push_back(value == row.end() ? db::SqlValue(nullptr) : sqlValue(*value));
    }
}

// Builds one object of the text from the parser's events, from its opening brace to its closing
// one, as json::parse would (a repeated key keeps its last value).
class RowBuilder {
public:
    bool building() const { return !open_.empty(); }
    json& row() { return row_; }
    void start() {
        row_ = json::object();
        open_.assign(1, &row_);
    }
    void key(std::string& name) { key_ = std::move(name); }
    // A value inside the row; a list or an object stays open for the values inside it. Only the
    // innermost open value grows, so the pointers to the open ones stay valid.
    void add(json value) {
        json& parent = *open_.back();
        json& placed = parent.is_object() ? (parent[key_] = std::move(value)) : parent.emplace_back(std::move(value));
        if (placed.is_structured()) open_.push_back(&placed);
    }
    // Closes the innermost open value; answers whether it was the row.
    bool close() {
        open_.pop_back();
        return open_.empty();
    }

private:
    json row_;
    std::vector<json*> open_;
    std::string key_;
};

// The parser's events (nlohmann's SAX interface) with the rows built whole: the reader is told of
// every value and key outside the rows (a list or an object as an empty one, when it opens), says
// which of them opens a row, and gets each row once it is closed.
class RowReader {
public:
    virtual ~RowReader() = default;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(value); }
    bool string(json::string_t& value) { return scalar(std::move(value)); }
    bool binary(json::binary_t&) { return true; }  // JSON text holds none
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        if (row_.building())
            row_.key(name);
        else
            outerKey(depth_, name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        throw std::runtime_error(error.what());
    }

protected:
    // `depth` counts the lists and objects open around the value or key.
    virtual bool opensRow(std::size_t depth, const json& value) = 0;
    virtual void outerKey(std::size_t /*depth*/, const std::string& /*name*/) {}
    virtual void rowRead(const json& row) = 0;

private:
    bool scalar(json value) {
        if (row_.building())
            row_.add(std::move(value));
        else
            opensRow(depth_, value);
        return true;
    }
    bool open(json container) {
        if (row_.building())
            row_.add(std::move(container));
        else if (opensRow(depth_, container))
            row_.start();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (row_.building() && row_.close()) rowRead(row_.row());
        return true;
    }

    RowBuilder row_;
    std::size_t depth_ = 0;
};

// A character pointer that notes the last character the parser read, so that a reader knows
// where in the text the value it is told of opens.
class NotingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    NotingIterator(const char* at, const char** lastRead) : at_(at), lastRead_(lastRead) {}
    const char& operator*() const {
        *lastRead_ = at_;
        return *at_;
    }
    NotingIterator& operator++() {
        ++at_;
        return *this;
    }
    NotingIterator operator++(int) {
        NotingIterator before = *this;
        ++at_;
        return before;
    }
    bool operator==(const NotingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** lastRead_;
};

// The first reading: what the document is made of, without its rows. Each backed-up table's rows
// are checked as they are read and its first refusal is kept, to be thrown in the order in
// which the tables are restored.
class DocumentCheck final : public RowReader {
public:
    enum class Kind { Object, Array, Scalar };
    struct TableRows {
        bool isList = false;
        std::size_t rowsAt = 0;
        std::optional<TablePlan> plan;
        std::exception_ptr refusal;
    };

    DocumentCheck(std::string_view text, const BackupSchema& schema) : text_(text), schema_(schema) {}

    void read() {
        json::sax_parse(NotingIterator(text_.data(), &lastRead_), NotingIterator(text_.data() + text_.size(), &lastRead_),
                        this);
    }

    Kind document = Kind::Scalar;
    std::optional<json> app;
    std::optional<bool> tablesIsObject;
    std::map<std::string_view, TableRows> tables;  // the backed-up tables `tables` names

private:
    bool inTables() const { return document == Kind::Object && topKey_ == "tables" && tablesIsObject.value_or(false); }

    void outerKey(std::size_t depth, const std::string& name) override {
        if (depth == 1) topKey_ = name;
        if (depth != 2 || !inTables()) return;
        const auto table = std::find(BACKUP_TABLES.begin(), BACKUP_TABLES.end(), name);
        member_ = table == BACKUP_TABLES.end() ? nullptr : &(tables[*table] = TableRows{});
        memberName_ = member_ ? *table : std::string_view();
    }

    bool opensRow(std::size_t depth, const json& value) override {
        if (depth == 0) {
            document = value.is_object() ? Kind::Object : value.is_array() ? Kind::Array : Kind::Scalar;
        } else if (depth == 1 && document == Kind::Object) {
            if (topKey_ == "app") app = value;
            if (topKey_ == "tables") {
                tablesIsObject = value.is_object();
                tables.clear();
                member_ = nullptr;
            }
        } else if (depth == 2 && inTables() && member_) {
            member_->isList = value.is_array();
            member_->rowsAt = std::size_t(lastRead_ - text_.data());
        } else if (depth == 3 && inTables() && member_ && member_->isList) {
            if (value.is_object()) return true;
            refuse([] { formatError(); });
        }
        return false;
    }

    void rowRead(const json& row) override {
        refuse([&] {
            if (!member_->plan) member_->plan = planFor(memberName_, row, schema_.columns.at(std::string(memberName_)));
            readRow(row, *member_->plan, values_);
        });
    }

    template <class Check>
    void refuse(const Check& check) {
        if (member_->refusal) return;
        try {
            check();
        } catch (...) {
            member_->refusal = std::current_exception();
        }
    }

    const std::string_view text_;
    const BackupSchema& schema_;
    const char* lastRead_ = nullptr;
    std::string topKey_;
    TableRows* member_ = nullptr;
    std::string_view memberName_;
    db::Params values_;
};

// The second reading: the rows of one table, from the list that holds them, each handed on as
// its insert.
class RowWriter final : public RowReader {
public:
    RowWriter(std::string_view table, const std::vector<std::string>& known, const db::StatementSink& run)
        : table_(table), known_(known), run_(run) {}

private:
    bool opensRow(std::size_t depth, const json&) override { return depth == 1; }
    void rowRead(const json& row) override {
        if (!plan_) plan_ = planFor(table_, row, known_);
        readRow(row, *plan_, values_);
        run_(plan_->sql, values_);
    }

    const std::string_view table_;
    const std::vector<std::string>& known_;
    const db::StatementSink& run_;
    std::optional<TablePlan> plan_;
    db::Params values_;
};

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


JsonRestore::JsonRestore(std::string_view text, BackupSchema schema) : text_(text), schema_(std::move(schema)) {
    DocumentCheck document(text_, schema_);
    document.read();
    if (document.document == DocumentCheck::Kind::Scalar) formatError();
    if (document.document != DocumentCheck::Kind::Object || document.app != json("VELMORA-FINANCE"))
        throw std::runtime_error(std::string(FOREIGN_BACKUP_ERROR));
    if (!document.tablesIsObject.value_or(false)) formatError();

    for (const std::string_view table : BACKUP_TABLES) {
        const auto member = document.tables.find(table);
        if (member == document.tables.end()) continue;
        if (!member->second.isList) formatError();
        held_.push_back({table, member->second.rowsAt});
    }
    const auto holds = [&](std::string_view table) { return document.tables.contains(table); };
    for (const auto& [child, parent] : schema_.references)
        if (holds(parent) && !holds(child)) formatError();
    for (const auto& table : held_)
        if (const auto& refusal = document.tables.at(table.name).refusal) std::rethrow_exception(refusal);
}

void JsonRestore::write(const db::StatementSink& run) const {
    run(MARK_OUTBOX_START_SQL, {});
    for (auto table = held_.rbegin(); table != held_.rend(); ++table) run("DELETE FROM " + sqlName(table->name), {});
    run(WRITE_RESTORE_STAMP_SQL, {});
    for (const auto& table : held_) {
        RowWriter rows(table.name, schema_.columns.at(std::string(table.name)), run);
        // Reads the one list that opens there and stops at its end.
        json::sax_parse(text_.begin() + table.rowsAt, text_.end(), &rows, json::input_format_t::json, false);
    }
    run(DROP_RETURNING_DELETES_SQL, {});
    run(DROP_RESTORE_MARKS_SQL, {});
}

}  // namespace velmora::backup
