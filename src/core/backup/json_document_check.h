#pragma once

// The first reading of a JSON restore: the whole document checked, row by row as it streams,
// for everything the restore's write would refuse, without building its rows.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/json_backup.h"
#include "core/backup/json_row_reader.h"

namespace velmora::backup {

// The name of a table or column as SQL quotes it.
std::string sqlName(std::string_view name);
// Throws the document's format message.
[[noreturn]] void formatError();
// Whether the restore writes the column with its own time rather than the file's value.
bool isStamped(std::string_view table, std::string_view column);
// Reasons of refusals, worded alike whether the check finds them or the database does.
std::string missingReason(std::string_view column);
std::string repeatedReason(std::string_view column);

// The restored figures and dates meet the bounds and the date rule of the write commands, so a
// restore cannot bring back what no command would write (an amount the figures overflow on, a
// date no period holds). Figures must be numbers: SQLite would read a text such as "1e308" as one.
enum class ValueRule { Amount, Quantity, Date, OptionalDate };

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
        std::vector<ColumnKeys<std::int64_t>> ids;   // by column: its row ids, and the ids it names
        std::vector<ColumnKeys<std::string>> texts;  // unique texts
    };

    DocumentCheck(std::string_view text, const BackupSchema& schema, const JsonRestore::RowChecked& rowChecked)
        : text_(text), schema_(schema), rowChecked_(rowChecked) {}

    void read();

    // Compares what the rows share across the document; `kept` answers the ids of a table the
    // document does not hold.
    void compareRows(const SchemaQuery& kept);

    Kind document = Kind::Scalar;
    std::optional<nlohmann::json> app;
    std::optional<bool> tablesIsObject;
    std::map<std::string_view, TableRows> tables;  // the backed-up tables `tables` names

private:
    bool inTables() const { return document == Kind::Object && topKey_ == "tables" && tablesIsObject.value_or(false); }

    void outerKey(std::size_t depth, const std::string& name) override;
    const std::vector<BackupColumn>* opensRow(std::size_t depth, const nlohmann::json& value) override;
    void rowRead(RowValues& row) override;
    // Throws the row's first refusal, by column.
    void checkRow(const RowValues& row, std::size_t record);

    const std::string_view text_;
    const BackupSchema& schema_;
    const JsonRestore::RowChecked& rowChecked_;
    const char* lastRead_ = nullptr;
    std::string topKey_;
    TableRows* member_ = nullptr;
    std::string_view memberName_;
    const std::vector<BackupColumn>* memberColumns_ = nullptr;  // the member's
    std::vector<std::optional<ValueRule>> valueRules_;          // by column of the member
};

}  // namespace velmora::backup
