#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/sql_types.h"

namespace velmora::backup {

// The document's format message and the message for a file of another program.
inline constexpr std::string_view JSON_FORMAT_ERROR = "JSONバックアップの形式が正しくありません";
inline constexpr std::string_view FOREIGN_BACKUP_ERROR = "VELMORA Financeのバックアップファイルではありません";

// Runs one query with positional values and answers its rows.
using SchemaQuery = std::function<std::vector<db::Row>(const std::string& sql, const db::Params& params)>;

// One column of a backed-up table with the rules the database holds its values to, so that a
// restore's check refuses what its write would.
struct BackupColumn {
    std::string name;
    std::string defaultSql;  // the default an insert that omits it takes; empty for none
    bool notNull = false;
    bool rowId = false;                   // the table's INTEGER PRIMARY KEY: whole numbers only
    bool text = false;                    // of TEXT affinity: holds a text as it is given
    bool unique = false;                  // no two rows share a value (PRIMARY KEY or UNIQUE)
    std::string parent;                   // the backed-up table whose `id` its values name, if any
    std::vector<std::string> allowed;     // CHECK (column IN (...)): the only values, when not empty
    std::optional<std::int64_t> atLeast;  // CHECK (column >= n), or (column > n - 1)
};

// What a JSON restore needs to know of the schema: the columns of every backed-up table, in the
// table's order, and which backed-up tables refer to which (child, parent).
struct BackupSchema {
    std::map<std::string, std::vector<BackupColumn>, std::less<>> columns;
    std::vector<std::pair<std::string, std::string>> references;
};

BackupSchema readBackupSchema(const SchemaQuery& select);

// A JSON backup document checked for a restore, and the statements that restore it. The text is
// read twice, so that no more than one row of it is held apart from the text (and no list or
// object inside a row at all): once whole, to check it, noting where each table's rows lie and
// which columns its rows name; then table by table as the statements are made, from the same
// text handed to the write.
class JsonRestore {
public:
    // Throws the parser's message for a text that is no JSON; the format message for a document
    // that is not an object, has no `tables` object, holds a table whose member is not a list, or
    // that holds a parent table without a table that refers to it (its rows would go by the
    // cascade); the foreign message when `app` is not ours. Then refuses the first row, of the
    // first table restored, that the write would not take, as "<table> の <n> 件目: <reason>":
    // a row that is no object of scalars or names none of the table's columns, a figure beyond
    // the write commands' bounds, a date that is no calendar day, and whatever the database
    // would refuse (a missing value, a value its CHECK does not allow, a repeated unique value,
    // an id of a row that is neither in the document nor, for a table the document lacks, in
    // the database). `kept` reads the database's rows for that last check. Changes nothing.
    // `rowChecked` is told, after each row the check reads, how many bytes of the text it has read.
    using RowChecked = std::function<void(std::size_t read)>;
    JsonRestore(std::string_view text, BackupSchema schema, const SchemaQuery& kept, const RowChecked& rowChecked = {});

    // Hands to `run` the statements that replace the rows of every table the document holds with
    // its rows: deletes children first, then inserts parents first, each row parsed as its insert
    // is made; a column a row lacks takes its default. A row the database still refuses is
    // thrown as the check words its refusals. For the other devices, the restored rows of the synchronised tables take
    // the restore's time as `updated_at` and only the rows the file does not hold are captured as deletes, so the
    // restored rows prevail there. `text` is the text the restore was made from; while a row is
    // recorded for the other devices, the texts it takes in place end with a NUL where their
    // closing quotes were. `rowWritten` is told of each row written.
    void write(const db::StatementSink& run, std::span<char> text, const std::function<void()>& rowWritten = {}) const;

private:
    // How the insert of a table takes one column's value.
    enum class Bind : std::uint8_t {
        Omitted,         // no row names it
        Value,           // the row's value, null where it has none
        ValueOrDefault,  // the row's value where it names the column, else the column's default
        Stamp,           // the restore's time
    };
    struct HeldTable {
        std::string_view name;
        std::size_t rowsAt;       // where the list of its rows opens in the text
        std::vector<Bind> binds;  // by column of the schema
        std::string insert;
        std::string capture;  // records an inserted row in sync_outbox; empty for a table not synchronised
        std::vector<std::size_t> captureTexts;  // by parameter of the capture, the column whose text it takes
    };

    BackupSchema schema_;
    std::vector<HeldTable> held_;  // the document's tables, parents first
};

}  // namespace velmora::backup
