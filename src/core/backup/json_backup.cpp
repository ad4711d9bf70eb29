#include "core/backup/json_backup.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>

#include "core/backup/backup_files.h"
#include "core/data/records.h"
#include "core/forms/write_limits.h"
#include "core/sync/sync_tables.h"

namespace velmora::backup {

using nlohmann::json;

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

// The value as the insert takes it; a text is moved out of the value.
db::SqlValue sqlValue(json& value) {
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
        return std::move(value.get_ref<std::string&>());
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

// The rule of a column as its table describes it; none for a column without bounds.
std::optional<ValueRule> ruleOf(std::string_view table, std::string_view column) {
    const auto* described = findDescribedTable(table);
    const auto* columnDescribed = described ? described->column(column) : nullptr;
    if (!columnDescribed) return std::nullopt;
    switch (columnDescribed->kind) {
    case data::ColumnKind::Yen:
        return ValueRule::Amount;
    case data::ColumnKind::Count:
        return ValueRule::Quantity;
    case data::ColumnKind::Date:
        return ValueRule::Date;
    case data::ColumnKind::OptionalDate:
        return ValueRule::OptionalDate;
    default:
        return std::nullopt;
    }
}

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

bool isStamped(std::string_view table, std::string_view column) {
    return column == STAMPED_COLUMN && sync::isSyncedTable(table);
}

// The reasons of the refusals, worded alike whether the check finds them or the database does.
std::string rowRefusal(std::string_view table, std::size_t record, std::string_view reason) {
    return std::string(table) + " の " + std::to_string(record) + " 件目: " + std::string(reason);
}
std::string missingReason(std::string_view column) { return std::string(column) + " がありません"; }
std::string disallowedReason(std::string_view column) { return std::string(column) + " の値が正しくありません"; }
std::string repeatedReason(std::string_view column) { return std::string(column) + " が重複しています"; }
std::string missingParentReason(std::string_view column, std::string_view parent) {
    return std::string(column) + " が指す " + std::string(parent) + " の行がありません";
}

// The database's refusal of a row's insert, worded as the check words its own; nothing for a
// failure that is no refusal of the row.
std::optional<std::string> databaseRefusal(std::string_view table, std::string_view error) {
    // The column the database names after "<refusal>: <table>.", when it names one.
    const auto column = [&](std::string_view refusal) -> std::optional<std::string> {
        const auto at = error.find(refusal);
        if (at == std::string_view::npos) return std::nullopt;
        std::string_view named = error.substr(at + refusal.size());
        if (named.starts_with(": ")) named.remove_prefix(2);
        if (named.starts_with(table) && named.substr(table.size()).starts_with(".")) named.remove_prefix(table.size() + 1);
        return std::string(named);
    };
    if (error.find("FOREIGN KEY constraint failed") != std::string_view::npos) return "参照先の行がありません";
    if (const auto named = column("NOT NULL constraint failed")) return missingReason(*named);
    if (const auto named = column("UNIQUE constraint failed")) return repeatedReason(*named);
    if (error.find("CHECK constraint failed") != std::string_view::npos) return "値が正しくありません";
    if (error.find("datatype mismatch") != std::string_view::npos) return "値の型が正しくありません";
    return std::nullopt;
}

// The number a column of numeric affinity turns a text into, when the whole text is one.
std::optional<double> numericText(const std::string& text) {
    double number = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, number);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return number;
}

// A value as a column of INTEGER affinity holds it, when that is a whole number: what an
// INTEGER PRIMARY KEY takes and what a reference to one compares.
std::optional<std::int64_t> wholeNumber(const json& value) {
    std::optional<double> number;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(value.get<std::uint64_t>());
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_float()) number = value.get<double>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::int64_t whole = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return whole;
        number = numericText(text);
    }
    // Whole and well inside the 64-bit range.
    if (!number || !(*number >= -9.2e18 && *number <= 9.2e18) || *number != std::floor(*number)) return std::nullopt;
    return std::int64_t(*number);
}

// A value as a column of TEXT affinity compares it, for the values whose text is plain.
std::optional<std::string> textKey(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    return std::nullopt;  // a real's text is the database's; the write answers for it
}

// Whether a CHECK (column >= n) lets the value pass as the database compares it: a number, or a
// text that the column turns into one; any other text ranks above every number.
bool reachesMinimum(const json& value, std::int64_t minimum) {
    if (value.is_boolean()) return (value.get<bool>() ? 1 : 0) >= minimum;
    if (value.is_number_unsigned()) return minimum < 0 || value.get<std::uint64_t>() >= std::uint64_t(minimum);
    if (value.is_number_integer()) return value.get<std::int64_t>() >= minimum;
    if (value.is_number_float()) return value.get<double>() >= double(minimum);
    if (!value.is_string()) return true;
    const auto number = numericText(value.get_ref<const std::string&>());
    return !number || *number >= double(minimum);
}

// The values of one row of the text, by column of its table; a list or an object where a value
// should be is held as a discarded value, never built.
struct RowValues {
    std::vector<json> values;
    std::vector<bool> named;  // whether the row names the column

    void reset(std::size_t columns) {
        values.assign(columns, json());
        named.assign(columns, false);
    }
};

// The parser's events (nlohmann's SAX interface) with the rows read as RowValues: the reader is
// told of every value and key outside the rows (a list or an object as an empty one, when it
// opens), says which of them opens a row, and gets each row once it is closed. Keys that are no
// column are skipped with their values, as are lists and objects inside a row.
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
        if (skipping_) return true;
        if (columns_)
            column_ = columnOf(name);
        else
            outerKey(depth_, name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        throw std::runtime_error(error.what());
    }

protected:
    // `depth` counts the lists and objects open around the value or key. Answers the columns of
    // the table whose row the value opens, or nothing.
    virtual const std::vector<BackupColumn>* opensRow(std::size_t depth, const json& value) = 0;
    virtual void outerKey(std::size_t /*depth*/, const std::string& /*name*/) {}
    virtual void rowRead(RowValues& row) = 0;

private:
    static constexpr std::size_t kNoColumn = std::size_t(-1);

    // Rows usually name the columns in the table's order: the one after the last is tried first.
    std::size_t columnOf(std::string_view name) const {
        const auto& columns = *columns_;
        const std::size_t next = column_ == kNoColumn ? 0 : column_ + 1;
        if (next < columns.size() && columns[next].name == name) return next;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        return kNoColumn;
    }
    bool scalar(json value) {
        if (skipping_) return true;
        if (!columns_) {
            opensRow(depth_, value);
        } else if (column_ != kNoColumn) {
            row_.values[column_] = std::move(value);
            row_.named[column_] = true;
        }
        return true;
    }
    bool open(json container) {
        if (skipping_) {
            ++skipping_;
        } else if (columns_) {
            if (column_ != kNoColumn) {
                row_.values[column_] = json(json::value_t::discarded);
                row_.named[column_] = true;
            }
            skipping_ = 1;
        } else if ((columns_ = opensRow(depth_, container))) {
            row_.reset(columns_->size());
            column_ = kNoColumn;
            rowDepth_ = depth_;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (skipping_) {
            --skipping_;
        } else if (columns_ && depth_ == rowDepth_) {
            columns_ = nullptr;
            rowRead(row_);
        }
        return true;
    }

    RowValues row_;
    const std::vector<BackupColumn>* columns_ = nullptr;  // while a row is open: its table's
    std::size_t column_ = kNoColumn;                      // the column of the row's last key
    std::size_t rowDepth_ = 0;
    std::size_t skipping_ = 0;  // lists and objects open inside a row's value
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

// The first refused row of a table.
struct Refusal {
    std::size_t record = 0;  // 0: none
    std::string reason;

    void offer(std::size_t at, std::string why) {
        if (record == 0 || at < record) record = at, reason = std::move(why);
    }
};

// A value that must be unique in its column or name a row of another table, with its row.
template <class Key>
struct KeyedRow {
    Key key;
    std::size_t record;
    bool operator<(const KeyedRow& other) const { return key < other.key; }
};

// The values of one column that the end of the check compares across rows.
template <class Key>
struct ColumnKeys {
    std::size_t column;
    std::vector<KeyedRow<Key>> rows;
};

// The first row that repeats an earlier row's value.
template <class Key>
void findRepeats(ColumnKeys<Key>& keys, std::string_view name, Refusal& refusal) {
    std::stable_sort(keys.rows.begin(), keys.rows.end());
    for (std::size_t i = 1; i < keys.rows.size(); ++i)
        if (keys.rows[i].key == keys.rows[i - 1].key)
            refusal.offer(keys.rows[i].record, std::string(name) + " が " + std::to_string(keys.rows[i - 1].record) +
                                                   " 件目と重複しています");
}

// The first reading: what the document is made of, without its rows. Each backed-up table's
// rows are checked as they are read, and what the rows must share across the document (unique
// values, ids that others name) is gathered and compared once the text is read; a table's
// first refused row is kept, to be thrown in the order in which the tables are restored.
class DocumentCheck final : public RowReader {
public:
    enum class Kind { Object, Array, Scalar };
    struct TableRows {
        bool isList = false;
        std::size_t rowsAt = 0;
        std::size_t rows = 0;
        std::vector<std::size_t> naming;  // by column: the rows that name it
        Refusal refusal;
        std::vector<ColumnKeys<std::int64_t>> ids;  // by column: its row ids, and the ids it names
        std::vector<ColumnKeys<std::string>> texts;  // unique texts
    };

    DocumentCheck(std::string_view text, const BackupSchema& schema, const JsonRestore::RowChecked& rowChecked)
        : text_(text), schema_(schema), rowChecked_(rowChecked) {}

    void read() {
        json::sax_parse(NotingIterator(text_.data(), &lastRead_), NotingIterator(text_.data() + text_.size(), &lastRead_),
                        this);
    }

    // Compares what the rows share across the document; `kept` answers the ids of a table the
    // document does not hold.
    void compareRows(const SchemaQuery& kept) {
        std::map<std::string_view, std::vector<std::int64_t>> parentIds;
        const auto idsOf = [&](const std::string& parent) -> const std::vector<std::int64_t>& {
            auto [found, added] = parentIds.try_emplace(parent);
            if (!added) return found->second;
            if (const auto held = tables.find(parent); held != tables.end()) {
                for (const auto& keys : held->second.ids)
                    if (schema_.columns.at(parent)[keys.column].rowId)
                        for (const auto& row : keys.rows) found->second.push_back(row.key);
            } else {
                for (const auto& row : kept("SELECT id FROM " + sqlName(parent), {}))
                    if (row.at("id").is_number_integer()) found->second.push_back(row.at("id").get<std::int64_t>());
            }
            std::sort(found->second.begin(), found->second.end());
            return found->second;
        };
        for (auto& [table, rows] : tables) {
            const auto& columns = schema_.columns.at(std::string(table));
            for (auto& keys : rows.ids)
                if (columns[keys.column].rowId) findRepeats(keys, columns[keys.column].name, rows.refusal);
            for (auto& keys : rows.texts) findRepeats(keys, columns[keys.column].name, rows.refusal);
        }
        for (auto& [table, rows] : tables) {
            const auto& columns = schema_.columns.at(std::string(table));
            for (const auto& keys : rows.ids) {
                const auto& column = columns[keys.column];
                if (column.parent.empty()) continue;
                const auto& ids = idsOf(column.parent);
                for (const auto& row : keys.rows) {
                    if (std::binary_search(ids.begin(), ids.end(), row.key)) continue;
                    rows.refusal.offer(row.record, missingParentReason(column.name, column.parent) + "（id " +
                                                       std::to_string(row.key) + "）");
                    break;  // the rows are in the table's order
                }
            }
        }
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
        if (!member_) return;
        memberName_ = *table;
        memberColumns_ = &schema_.columns.at(std::string(memberName_));
        member_->naming.assign(memberColumns_->size(), 0);
        valueRules_.assign(memberColumns_->size(), std::nullopt);
        for (std::size_t i = 0; i < memberColumns_->size(); ++i) {
            const auto& column = (*memberColumns_)[i];
            valueRules_[i] = ruleOf(memberName_, column.name);
            if (column.rowId || !column.parent.empty()) member_->ids.push_back({i, {}});
            if (column.unique && !column.rowId) member_->texts.push_back({i, {}});
        }
    }

    const std::vector<BackupColumn>* opensRow(std::size_t depth, const json& value) override {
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
            ++member_->rows;
            if (value.is_object()) return memberColumns_;
            member_->refusal.offer(member_->rows, std::string(JSON_FORMAT_ERROR));
        }
        return nullptr;
    }

    void rowRead(RowValues& row) override {
        if (rowChecked_) rowChecked_(std::size_t(lastRead_ - text_.data()));
        TableRows& table = *member_;
        const std::size_t record = table.rows;
        for (std::size_t i = 0; i < row.named.size(); ++i) table.naming[i] += row.named[i];
        if (table.refusal.record != 0) return;  // a later row cannot come first
        try {
            checkRow(row, record);
        } catch (const std::exception& refused) {
            table.refusal.offer(record, refused.what());
        }
    }

    // Throws the row's first refusal, by column.
    void checkRow(const RowValues& row, std::size_t record) {
        const auto& columns = *memberColumns_;
        bool namesAny = false;
        for (std::size_t i = 0; i < columns.size(); ++i) namesAny |= row.named[i] && !isStamped(memberName_, columns[i].name);
        if (!namesAny) formatError();
        std::size_t ids = 0, texts = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& column = columns[i];
            const json& value = row.values[i];
            const bool keyed = column.rowId || !column.parent.empty();
            if (isStamped(memberName_, column.name)) continue;  // written with the restore's time
            if (value.is_discarded()) formatError();
            if (value.is_null()) {
                if (column.notNull && (row.named[i] || column.defaultSql.empty()))
                    throw std::runtime_error(missingReason(column.name));
                ids += keyed;
                texts += column.unique && !column.rowId;
                continue;
            }
            if (value.is_structured() || value.is_binary()) formatError();
            if (valueRules_[i]) checkValue(value, *valueRules_[i]);
            if (!column.allowed.empty() &&
                (!value.is_string() ||
                 std::find(column.allowed.begin(), column.allowed.end(), value.get_ref<const std::string&>()) ==
                     column.allowed.end()))
                throw std::runtime_error(disallowedReason(column.name));
            if (column.atLeast && !reachesMinimum(value, *column.atLeast))
                throw std::runtime_error(disallowedReason(column.name));
            if (keyed) {
                const auto id = wholeNumber(value);
                if (!id && column.rowId) throw std::runtime_error(disallowedReason(column.name));
                if (!id) throw std::runtime_error(missingParentReason(column.name, column.parent));
                member_->ids[ids++].rows.push_back({*id, record});
            }
            if (column.unique && !column.rowId) {
                if (auto key = textKey(value)) member_->texts[texts].rows.push_back({std::move(*key), record});
                ++texts;
            }
        }
    }

    const std::string_view text_;
    const BackupSchema& schema_;
    const JsonRestore::RowChecked& rowChecked_;
    const char* lastRead_ = nullptr;
    std::string topKey_;
    TableRows* member_ = nullptr;
    std::string_view memberName_;
    const std::vector<BackupColumn>* memberColumns_ = nullptr;  // the member's
    std::vector<std::optional<ValueRule>> valueRules_;     // by column of the member
};

// The second reading: the rows of one table, from the list that holds them, each handed on as
// its insert; the database's refusal of a row is worded as the check's.
template <class Bind>
class RowWriter final : public RowReader {
public:
    RowWriter(std::string_view table, const std::vector<BackupColumn>& columns, const std::vector<Bind>& binds,
              const std::string& insert, const db::StatementSink& run)
        : table_(table), columns_(columns), binds_(binds), insert_(insert), run_(run) {}

private:
    const std::vector<BackupColumn>* opensRow(std::size_t depth, const json&) override {
        return depth == 1 ? &columns_ : nullptr;
    }
    void rowRead(RowValues& row) override {
        ++record_;
        values_.clear();
        for (std::size_t i = 0; i < binds_.size(); ++i) {
            if (binds_[i] == Bind::Omitted || binds_[i] == Bind::Stamp) continue;
            if (binds_[i] == Bind::ValueOrDefault) values_.push_back(std::int64_t(row.named[i]));
            values_.push_back(sqlValue(row.values[i]));
        }
        try {
            run_(insert_, values_);
        } catch (const std::exception& error) {
            const auto reason = databaseRefusal(table_, error.what());
            if (!reason) throw;
            throw std::runtime_error(rowRefusal(table_, record_, *reason));
        }
    }

    const std::string_view table_;
    const std::vector<BackupColumn>& columns_;
    const std::vector<Bind>& binds_;
    const std::string& insert_;
    const db::StatementSink& run_;
    std::size_t record_ = 0;
    db::Params values_;
};

// The column CHECK rules of a table's CREATE statement that the check evaluates itself:
// "column IN ('a', ...)" and "column >= n" or "column > n". Others are left to the write.
void readCheckRules(const std::string& createSql, std::vector<BackupColumn>& columns) {
    static const std::regex choice(R"re(^"?(\w+)"? IN \((.*)\)$)re");
    static const std::regex minimum(R"re(^"?(\w+)"? (>=?) (-?\d+)$)re");
    static const std::regex code("'([^']*)'");
    const auto columnNamed = [&](const std::string& name) -> BackupColumn* {
        for (auto& column : columns)
            if (column.name == name) return &column;
        return nullptr;
    };
    for (std::size_t at = createSql.find("CHECK ("); at != std::string::npos; at = createSql.find("CHECK (", at + 1)) {
        const std::size_t open = at + 6;
        std::size_t close = open, depth = 0;
        for (; close < createSql.size(); ++close) {
            if (createSql[close] == '(') ++depth;
            if (createSql[close] == ')' && --depth == 0) break;
        }
        if (close >= createSql.size()) return;
        const std::string rule = createSql.substr(open + 1, close - open - 1);
        std::smatch parts;
        if (std::regex_match(rule, parts, choice)) {
            if (auto* column = columnNamed(parts[1].str())) {
                const std::string codes = parts[2];
                for (std::sregex_iterator each(codes.begin(), codes.end(), code), end; each != end; ++each)
                    column->allowed.push_back((*each)[1].str());
            }
        } else if (std::regex_match(rule, parts, minimum)) {
            if (auto* column = columnNamed(parts[1].str()))
                column->atLeast = std::stoll(parts[3].str()) + (parts[2] == ">" ? 1 : 0);
        }
    }
}

}  // namespace

BackupSchema readBackupSchema(const SchemaQuery& select) {
    BackupSchema schema;
    for (const std::string_view table : BACKUP_TABLES) {
        const std::string name(table);
        auto& columns = schema.columns[name];
        for (const auto& row : select("SELECT name, upper(type) AS type, \"notnull\" AS required, dflt_value AS fallback, "
                                      "pk FROM pragma_table_info(?) ORDER BY cid",
                                      {name})) {
            BackupColumn column;
            column.name = row.at("name").get<std::string>();
            column.notNull = row.at("required").get<std::int64_t>() != 0;
            if (row.at("fallback").is_string()) column.defaultSql = row.at("fallback").get<std::string>();
            column.rowId = row.at("pk").get<std::int64_t>() == 1 && row.at("type") == "INTEGER";
            column.unique = column.rowId;  // other keys have an index of their own
            columns.push_back(std::move(column));
        }
        const auto columnNamed = [&](const std::string& wanted) {
            return std::find_if(columns.begin(), columns.end(), [&](const auto& column) { return column.name == wanted; });
        };
        for (const auto& index : select("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1", {name})) {
            const auto indexed = select("SELECT name FROM pragma_index_info(?)", {index.at("name").get<std::string>()});
            if (indexed.size() != 1 || !indexed[0].at("name").is_string()) continue;
            if (const auto column = columnNamed(indexed[0].at("name").get<std::string>()); column != columns.end())
                column->unique = true;
        }
        for (const auto& row :
             select("SELECT \"from\" AS child, \"table\" AS parent FROM pragma_foreign_key_list(?)", {name})) {
            const auto parent = row.at("parent").get<std::string>();
            const bool backedUp = std::find(BACKUP_TABLES.begin(), BACKUP_TABLES.end(), parent) != BACKUP_TABLES.end();
            if (!backedUp || parent == table) continue;
            if (const auto column = columnNamed(row.at("child").get<std::string>()); column != columns.end())
                column->parent = parent;
            const std::pair<std::string, std::string> reference(name, parent);
            if (std::find(schema.references.begin(), schema.references.end(), reference) == schema.references.end())
                schema.references.push_back(reference);
        }
        for (const auto& row : select("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {name}))
            if (row.at("sql").is_string()) readCheckRules(row.at("sql").get<std::string>(), columns);
    }
    return schema;
}

JsonRestore::JsonRestore(std::string_view text, BackupSchema schema, const SchemaQuery& kept,
                         const RowChecked& rowChecked)
    : text_(text), schema_(std::move(schema)) {
    DocumentCheck document(text_, schema_, rowChecked);
    document.read();
    if (document.document == DocumentCheck::Kind::Scalar) formatError();
    if (document.document != DocumentCheck::Kind::Object || document.app != json("VELMORA-FINANCE"))
        throw std::runtime_error(std::string(FOREIGN_BACKUP_ERROR));
    if (!document.tablesIsObject.value_or(false)) formatError();

    for (const std::string_view table : BACKUP_TABLES) {
        const auto member = document.tables.find(table);
        if (member == document.tables.end()) continue;
        if (!member->second.isList) formatError();
    }
    const auto holds = [&](std::string_view table) { return document.tables.contains(table); };
    for (const auto& [child, parent] : schema_.references)
        if (holds(parent) && !holds(child)) formatError();
    document.compareRows(kept);

    for (const std::string_view table : BACKUP_TABLES) {
        const auto member = document.tables.find(table);
        if (member == document.tables.end()) continue;
        const auto& rows = member->second;
        if (rows.refusal.record != 0) throw std::runtime_error(rowRefusal(table, rows.refusal.record, rows.refusal.reason));
        // The insert names every column a row of the table names; a row that lacks one of them
        // takes the column's default, as an insert that left it out would.
        HeldTable held{table, rows.rowsAt, {}, {}};
        std::string names, marks;
        const auto& columns = schema_.columns.at(std::string(table));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const auto& column = columns[i];
            Bind bind = Bind::ValueOrDefault;
            if (isStamped(table, column.name))
                bind = Bind::Stamp;
            else if (rows.naming[i] == 0)
                bind = Bind::Omitted;
            else if (rows.naming[i] == rows.rows || column.defaultSql.empty())
                bind = Bind::Value;  // without a default, a row that lacks it holds null
            held.binds.push_back(bind);
            if (bind == Bind::Omitted) continue;
            names += (names.empty() ? "" : ", ") + sqlName(column.name);
            marks += marks.empty() ? "" : ", ";
            marks += bind == Bind::Stamp            ? std::string(READ_RESTORE_STAMP_SQL)
                     : bind == Bind::ValueOrDefault ? "CASE WHEN ? THEN ? ELSE (" + column.defaultSql + ") END"
                                                    : std::string("?");
        }
        held.insert = "INSERT INTO " + sqlName(table) + " (" + names + ") VALUES (" + marks + ")";
        held_.push_back(std::move(held));
    }
}

void JsonRestore::write(const db::StatementSink& run) const {
    run(MARK_OUTBOX_START_SQL, {});
    for (auto table = held_.rbegin(); table != held_.rend(); ++table) run("DELETE FROM " + sqlName(table->name), {});
    run(WRITE_RESTORE_STAMP_SQL, {});
    for (const auto& table : held_) {
        RowWriter<Bind> rows(table.name, schema_.columns.at(std::string(table.name)), table.binds, table.insert, run);
        // Reads the one list that opens there and stops at its end.
        json::sax_parse(text_.begin() + table.rowsAt, text_.end(), &rows, json::input_format_t::json, false);
    }
    run(DROP_RETURNING_DELETES_SQL, {});
    run(DROP_RESTORE_MARKS_SQL, {});
}

}  // namespace velmora::backup
