#include "core/backup/json_backup.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <span>
#include <stdexcept>

#include "core/backup/backup_files.h"
#include "core/backup/json_document_check.h"
#include "core/backup/json_row_reader.h"
#include "core/sync/sync_tables.h"

namespace velmora::backup {

using nlohmann::json;

namespace {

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

// The restore deletes every row of a restored table and inserts the file's rows, and both are
// captured (the deletes by the triggers, the inserts by the restore as the triggers would). Sent as they are, the other
// devices would delete each row that comes back (a delete of a parent there also takes the children that only they know
// of) and then skip its re-insert, older than that delete. So the restored rows of the synchronised tables take as
// `updated_at` the restore's time (later than every captured delete, by the database's clock, which stamps the
// captures), keeping `created_at` from the file, and the captured deletes of the rows that come back are dropped: the
// other devices receive deletes only for the rows the file does not hold, and every restored row as a version newer
// than any before it. The restore's time and the first outbox row of the restore are kept in sync_meta for the length
// of the transaction.
constexpr const char* MARK_OUTBOX_START_SQL =
    "INSERT OR REPLACE INTO sync_meta (key, value) "
    "SELECT 'restore_outbox_start', COALESCE(MAX(id), 0) FROM sync_outbox";
constexpr const char* DROP_RETURNING_DELETES_SQL =
    "DELETE FROM sync_outbox WHERE id IN (SELECT d.id FROM sync_outbox d JOIN sync_outbox u "
    "ON u.entity_table = d.entity_table AND u.entity_id = d.entity_id AND u.op = 'upsert' AND u.id > d.id "
    "WHERE d.op = 'delete' AND d.id > (SELECT CAST(value AS INTEGER) FROM sync_meta WHERE key = "
    "'restore_outbox_start'))";
constexpr const char* WRITE_RESTORE_STAMP_SQL =
    "INSERT OR REPLACE INTO sync_meta (key, value) "
    "SELECT 'restore_stamp', CASE WHEN latest_delete IS NULL OR clock > latest_delete THEN clock "
    "ELSE strftime('%Y-%m-%dT%H:%M:%fZ', latest_delete, '+0.001 seconds') END "
    "FROM (SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') AS clock, "
    "(SELECT MAX(changed_at) FROM sync_outbox WHERE op = 'delete') AS latest_delete)";
constexpr const char* READ_RESTORE_STAMP_SQL = "(SELECT value FROM sync_meta WHERE key = 'restore_stamp')";
constexpr const char* DROP_RESTORE_MARKS_SQL =
    "DELETE FROM sync_meta WHERE key IN ('restore_stamp', 'restore_outbox_start')";

// Ends each text that `values` borrows from `text` with a NUL in place of its closing quote, and
// puts the quotes back when it goes.
class QuotesEnded {
public:
    QuotesEnded(std::span<char> text, const db::Params& values) {
        for (const auto& value : values)
            if (const auto* borrowed = std::get_if<db::BorrowedText>(&value)) {
                char& quote = text[std::size_t(borrowed->text.data() - text.data()) + borrowed->text.size()];
                quote = '\0';
                ends_.push_back(&quote);
            }
    }
    QuotesEnded(const QuotesEnded&) = delete;
    QuotesEnded& operator=(const QuotesEnded&) = delete;
    ~QuotesEnded() {
        for (char* end : ends_) *end = '"';
    }

private:
    std::vector<char*> ends_;
};

// A row's refusal, worded alike whether the check finds it or the database does.
std::string rowRefusal(std::string_view table, std::size_t record, std::string_view reason) {
    return std::string(table) + " の " + std::to_string(record) + " 件目: " + std::string(reason);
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
        if (named.starts_with(table) && named.substr(table.size()).starts_with("."))
            named.remove_prefix(table.size() + 1);
        return std::string(named);
    };
    if (error.find("FOREIGN KEY constraint failed") != std::string_view::npos) return "参照先の行がありません";
    if (const auto named = column("NOT NULL constraint failed")) return missingReason(*named);
    if (const auto named = column("UNIQUE constraint failed")) return repeatedReason(*named);
    if (error.find("CHECK constraint failed") != std::string_view::npos) return "値が正しくありません";
    if (error.find("datatype mismatch") != std::string_view::npos) return "値の型が正しくありません";
    return std::nullopt;
}

// The second reading: the rows of one table, from the list that holds them, each handed on as
// its insert; the database's refusal of a row is worded as the check's. Each row is parsed on its
// own and inserted once its parser is gone: the parser keeps a copy of its longest token until it
// ends. A text without escapes is bound where the document holds it, so no copy of a long text
// stays beside the one the database makes. A row of a synchronised table is then captured by
// `capture` (the triggers are held off), once the insert has let go of its own copy of the row:
// it reads the row back as the trigger would, except the texts bound where the document holds
// them, which it takes from there again. The capture's SQL functions want terminated texts, and
// would copy a text read out of the row or one that is not: its texts are ended in the document
// itself while it runs.
template <class Bind>
class RowWriter final : public RowReader {
public:
    RowWriter(std::string_view table, const std::vector<BackupColumn>& columns, const std::vector<Bind>& binds,
              const std::string& insert, const std::string& capture, const std::vector<std::size_t>& captureTexts,
              const db::StatementSink& run, const std::function<void()>& rowWritten)
        : table_(table),
          columns_(columns),
          binds_(binds),
          insert_(insert),
          capture_(capture),
          captureTexts_(captureTexts),
          run_(run),
          rowWritten_(rowWritten) {}

    // Inserts the rows of the list that opens at `listAt` of the text, which the check has read.
    void write(std::span<char> text, std::size_t listAt) {
        text_ = text;
        const auto skipSpace = [&](std::size_t at) {
            while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
                ++at;
            return at;
        };
        for (std::size_t at = skipSpace(listAt + 1); at < text.size() && text[at] != ']'; at = skipSpace(at)) {
            if (text[at] == ',') at = skipSpace(at + 1);
            // Reads the one row that opens there and stops at its end.
            json::sax_parse(NotingIterator(text.data() + at, &lastRead_),
                            NotingIterator(text.data() + text.size(), &lastRead_), this, json::input_format_t::json,
                            false);
            at = std::size_t(lastRead_ - text.data()) + 1;
            insert();
        }
    }

private:
    const std::vector<BackupColumn>* opensRow(std::size_t depth, const json&) override {
        return depth == 0 ? &columns_ : nullptr;
    }
    void rowRead(RowValues& row) override {
        values_.clear();
        for (std::size_t i = 0; i < binds_.size(); ++i) {
            if (binds_[i] == Bind::Omitted || binds_[i] == Bind::Stamp) continue;
            if (binds_[i] == Bind::ValueOrDefault) values_.push_back(std::int64_t(row.named[i]));
            if (row.inPlace[i])
                values_.push_back(db::BorrowedText{*row.inPlace[i]});
            else
                values_.push_back(sqlValue(row.values[i]));
        }
        captured_.clear();
        for (const std::size_t i : captureTexts_)
            captured_.push_back(row.inPlace[i] ? db::SqlValue(db::BorrowedText{*row.inPlace[i], true}) : nullptr);
    }
    // The parser has just read the text's closing quote. Every escape is longer than what it
    // stands for, so the text has none when the `length` bytes before that quote hold no
    // backslash and follow its opening quote.
    std::optional<std::string_view> textInPlace(std::size_t length) const override {
        const auto close = std::size_t(lastRead_ - text_.data());
        if (length >= close || text_[close - length - 1] != '"' ||
            std::memchr(lastRead_ - length, '\\', length) != nullptr)
            return std::nullopt;
        return std::string_view(text_.data() + close - length, length);
    }
    void insert() {
        ++record_;
        try {
            run_(insert_, values_);
        } catch (const std::exception& error) {
            const auto reason = databaseRefusal(table_, error.what());
            if (!reason) throw;
            throw std::runtime_error(rowRefusal(table_, record_, *reason));
        }
        values_.clear();
        if (!capture_.empty()) {
            const QuotesEnded ended(text_, captured_);
            run_(capture_, captured_);
        }
        if (rowWritten_) rowWritten_();
    }

    const std::string_view table_;
    const std::vector<BackupColumn>& columns_;
    const std::vector<Bind>& binds_;
    const std::string& insert_;
    const std::string& capture_;  // empty for a table that is not synchronised
    const std::vector<std::size_t>& captureTexts_;
    const db::StatementSink& run_;
    const std::function<void()>& rowWritten_;
    std::span<char> text_;
    const char* lastRead_ = nullptr;
    std::size_t record_ = 0;
    db::Params values_;
    db::Params captured_;  // the row's texts the capture takes from the document, null where it reads the row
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
        for (const auto& row :
             select("SELECT name, upper(type) AS type, \"notnull\" AS required, dflt_value AS fallback, "
                    "pk FROM pragma_table_info(?) ORDER BY cid",
                    {name})) {
            BackupColumn column;
            column.name = row.at("name").get<std::string>();
            column.notNull = row.at("required").get<std::int64_t>() != 0;
            if (row.at("fallback").is_string()) column.defaultSql = row.at("fallback").get<std::string>();
            const auto type = row.at("type").get<std::string>();
            column.rowId = row.at("pk").get<std::int64_t>() == 1 && type == "INTEGER";
            column.text = type.find("INT") == std::string::npos &&
                          (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
                           type.find("TEXT") != std::string::npos);
            column.unique = column.rowId;  // other keys have an index of their own
            columns.push_back(std::move(column));
        }
        const auto columnNamed = [&](const std::string& wanted) {
            return std::find_if(columns.begin(), columns.end(),
                                [&](const auto& column) { return column.name == wanted; });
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
    : schema_(std::move(schema)) {
    DocumentCheck document(text, schema_, rowChecked);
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
        if (rows.refusal.record != 0)
            throw std::runtime_error(rowRefusal(table, rows.refusal.record, rows.refusal.reason));
        // The insert names every column a row of the table names; a row that lacks one of them
        // takes the column's default, as an insert that left it out would.
        HeldTable held{table, rows.rowsAt, {}, {}, {}, {}};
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
        if (const auto* synced = sync::findSyncTable(table)) {
            // A text a row holds without escapes is stored as the document holds it, in a column
            // that keeps texts as they are: the capture takes it from the document again.
            std::vector<std::string> given;
            for (const auto& name : synced->columns)
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (columns[i].name == name && columns[i].text &&
                        (held.binds[i] == Bind::Value || held.binds[i] == Bind::ValueOrDefault)) {
                        given.push_back(name);
                        held.captureTexts.push_back(i);
                    }
            held.capture = sync::buildCaptureSql(*synced, given);
        }
        held_.push_back(std::move(held));
    }
}

void JsonRestore::write(const db::StatementSink& run, std::span<char> text,
                        const std::function<void()>& rowWritten) const {
    run(MARK_OUTBOX_START_SQL, {});
    for (auto table = held_.rbegin(); table != held_.rend(); ++table) run("DELETE FROM " + sqlName(table->name), {});
    run(WRITE_RESTORE_STAMP_SQL, {});
    run(sync::OPEN_CAPTURE_GATE_SQL, {});
    for (const auto& table : held_) {
        RowWriter<Bind> rows(table.name, schema_.columns.at(std::string(table.name)), table.binds, table.insert,
                             table.capture, table.captureTexts, run, rowWritten);
        rows.write(text, table.rowsAt);
    }
    run(sync::CLOSE_CAPTURE_GATE_SQL, {});
    run(DROP_RETURNING_DELETES_SQL, {});
    run(DROP_RESTORE_MARKS_SQL, {});
}

}  // namespace velmora::backup
