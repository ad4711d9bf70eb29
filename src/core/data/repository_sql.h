#pragma once

// Helpers the repository's statements share: a record's row values for its table's INSERT and the
// assignment list of an update, both read through the table's description.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/data/records.h"
#include "core/db/ids.h"
#include "core/db/sql_types.h"

namespace velmora::data::sql {

// The stored form of each kind of record member.
inline db::SqlValue value(const std::string& text) { return text; }
inline db::SqlValue value(std::int64_t number) { return number; }
inline db::SqlValue value(bool flag) { return std::int64_t{flag ? 1 : 0}; }
inline db::SqlValue value(const std::optional<std::string>& text) {
    return text ? db::SqlValue(*text) : db::SqlValue(nullptr);
}
inline db::SqlValue value(const std::optional<Id>& id) { return id ? db::SqlValue(*id) : db::SqlValue(nullptr); }
// The JSON text of a manual allocation.
db::SqlValue value(const AllocationRatios& ratios);

// "INSERT INTO <table> (<its columns>) VALUES (?, ...)": the values follow the table's column order.
std::string insertInto(const TableDescription& table);

// What the repository gives a new row besides the record's values.
struct NewRow {
    Id id = 0;
    Id owner = 0;               // the row an Owner column names
    std::int64_t position = 0;  // the row's place among its siblings
    const std::string& now;     // the creation and update stamps
};

// Sets `params` to the values of insertInto(the record's table) for a new row of `record`. A stamp
// the record holds as an optional (an archive stamp) is written as it is; the others take `now`.
// A list that already holds values of the same kinds keeps its texts' storage, so one list can
// serve many rows.
template <class Record>
void setRowValues(db::Params& params, const Record& record, const NewRow& row) {
    const auto& table = tableOf<Record>();
    params.resize(table.members.size());
    for (std::size_t i = 0; i < table.members.size(); ++i) {
        std::visit(
            [&](auto member) {
                const ColumnKind kind = table.table.columns[i].kind;
                if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                    params[i] = row.now;  // a stamp the record leaves out
                } else if (kind == ColumnKind::Id) {
                    params[i] = row.id;
                } else if (kind == ColumnKind::Owner) {
                    params[i] = row.owner;
                } else if (kind == ColumnKind::Position) {
                    params[i] = row.position;
                } else if constexpr (std::is_same_v<decltype(member), std::string Record::*>) {
                    params[i] = kind == ColumnKind::Stamp ? db::SqlValue(row.now) : value(record.*member);
                } else {
                    params[i] = value(record.*member);
                }
            },
            table.members[i]);
    }
}

// The INSERT of a new row of `record`.
template <class Record>
db::SqlStatement insertRow(const Record& record, const NewRow& row) {
    static const std::string insert = insertInto(tableOf<Record>().table);
    db::SqlStatement statement{insert, {}};
    setRowValues(statement.params, record, row);
    return statement;
}

// New rows of the children of `owner`, numbered from 0 in the order given.
template <class Child>
void appendChildren(std::vector<db::SqlStatement>& statements, Id owner, const std::vector<Child>& children,
                    const std::string& now) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        statements.push_back(insertRow(children[i], {db::newId(), owner, static_cast<std::int64_t>(i), now}));
    }
}

// "UPDATE <table> SET <given columns>, updated_at = ? WHERE id = ?", with now and the id last;
// none when the patch gives no column. Only the table's own column names enter the text; the
// caller's data travels as parameter values.
template <class Record>
std::optional<db::SqlStatement> updateRow(const Patch<Record>& patch, Id id, const std::string& now) {
    if (patch.empty()) return std::nullopt;
    const auto& table = tableOf<Record>();
    db::SqlStatement statement{"UPDATE " + table.table.name + " SET ", {}};
    forEachMember(table, [&](const ColumnDescription& column, auto member) {
        if (!patch.given(table.table.indexOf(column))) return;
        statement.sql.append(column.name).append(" = ?, ");
        statement.params.push_back(value(patch.values.*member));
    });
    statement.sql.append("updated_at = ? WHERE id = ?");
    statement.params.emplace_back(now);
    statement.params.emplace_back(id);
    return statement;
}

}  // namespace velmora::data::sql
