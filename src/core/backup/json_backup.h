#pragma once

#include <functional>
#include <map>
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

// What a JSON restore needs to know of the schema: the columns of every backed-up table and
// which backed-up tables refer to which (child, parent).
struct BackupSchema {
    std::map<std::string, std::vector<std::string>, std::less<>> columns;
    std::vector<std::pair<std::string, std::string>> references;
};

BackupSchema readBackupSchema(const SchemaQuery& select);

// The whole data set as the JSON backup document, members and columns in the database's order.
nlohmann::ordered_json buildJsonBackup(const SchemaQuery& select, const std::string& exportedAt);

// A JSON backup document checked for a restore, and the statements that restore it. The text is
// read twice, so that no more than one row of it is held apart from the text: once whole, to
// check it, noting where each table's rows lie; then table by table as the statements are made.
// The text must outlive the restore.
class JsonRestore {
public:
    // Throws the parser's message for a text that is no JSON; the format message for a document
    // that is not an object, has no `tables` object, holds a table whose member is not a list of
    // objects of scalars, whose first row names none of the table's columns, or that holds a
    // parent table without a table that refers to it (its rows would go by the cascade); the
    // foreign message when `app` is not ours. A figure beyond the write commands' bounds or a
    // date that is no calendar day (or a figure that is not a number, with the format message)
    // refuses the document with the write commands' message. Changes nothing.
    JsonRestore(std::string_view text, BackupSchema schema);

    // Hands to `run` the statements that replace the rows of every table the document holds with
    // its rows: deletes children first, then inserts parents first, each row parsed as its insert
    // is made. For the other devices, the restored rows of the synchronised tables take the
    // restore's time as `updated_at` and only the rows the file does not hold are captured as
    // deletes, so the restored rows prevail there.
    void write(const db::StatementSink& run) const;

private:
    struct HeldTable {
        std::string_view name;
        std::size_t rowsAt;  // where the list of its rows opens in the text
    };

    std::string_view text_;
    BackupSchema schema_;
    std::vector<HeldTable> held_;  // the document's tables, parents first
};

}  // namespace velmora::backup
