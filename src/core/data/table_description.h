#pragma once

// How the record tables are laid out: each column's name, its wire name (the record member or
// JSON key, the column's name in camelCase), its kind and, where a record holds the column, the
// member that holds it. The row mapping, the record JSON, the synchronised statements and the
// restore's value checks are all read from these descriptions, so a column is named once.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::data {

// What a column holds. The kind carries the bounds every write and a restore put on the column:
// a Yen column lies within the amount limit, a Count within the quantity limit, a Date is a real
// calendar date and an OptionalDate is one when it is given. The kind also says who writes it: a
// caller writes every column but the row's Id, its Stamps, the Owner (the row a child row belongs
// to, set when the child is written with it), a child's Position among its siblings and a System
// flag (set only on the rows the database seeds).
enum class ColumnKind { Id, Ref, Owner, Text, Yen, Count, Position, Date, OptionalDate, Stamp, Bool, System, Json };

// Whether a caller's input gives the column's value.
inline bool callerWrites(ColumnKind kind) {
    return kind != ColumnKind::Id && kind != ColumnKind::Stamp && kind != ColumnKind::Owner &&
           kind != ColumnKind::Position && kind != ColumnKind::System;
}

struct ColumnDescription {
    std::string name;  // snake_case, as the table declares it
    std::string wire;  // camelCase, as records travel
    ColumnKind kind;
};

struct TableDescription {
    // The column of that name, or null.
    const ColumnDescription* column(std::string_view name) const;
    // The place of one of the table's columns.
    std::size_t indexOf(const ColumnDescription& column) const {
        return static_cast<std::size_t>(&column - columns.data());
    }

    std::string name;
    std::string key;
    std::vector<ColumnDescription> columns;  // in declaration order
};

// The camelCase form of a snake_case name.
std::string camelCase(std::string_view name);

// The record member that holds a column; none for a column the record leaves out.
template <class Record>
using RecordMember = std::variant<std::monostate, std::int64_t Record::*, std::string Record::*, bool Record::*,
                                  std::optional<std::string> Record::*, std::optional<std::int64_t> Record::*,
                                  std::map<std::string, double> Record::*>;

template <class Record>
struct RecordColumn {
    const char* name;
    ColumnKind kind;
    RecordMember<Record> member = std::monostate{};
};

// A table together with the record its rows map to.
template <class Record>
struct RecordTable {
    RecordTable(const char* name, const char* key, std::initializer_list<RecordColumn<Record>> columns)
        : table{name, key, {}} {
        for (const auto& column : columns) {
            table.columns.push_back({column.name, camelCase(column.name), column.kind});
            members.push_back(column.member);
        }
    }

    TableDescription table;
    std::vector<RecordMember<Record>> members;  // by column of the table
};

// The table a record's rows live in (defined beside each record).
template <class Record>
const RecordTable<Record>& tableOf();

// Calls `visit(column, member)` for each column the record holds.
template <class Record, class Visit>
void forEachMember(const RecordTable<Record>& table, Visit&& visit) {
    for (std::size_t i = 0; i < table.members.size(); ++i) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) visit(table.table.columns[i], member);
            },
            table.members[i]);
    }
}

// A partial update of a record's row: the columns given, with their values in `values`. A column
// not given is left alone.
template <class Record>
class Patch {
public:
    Patch() : given_(tableOf<Record>().members.size(), false) {}

    // Every column a caller writes, with the record's values: the update that rewrites a row.
    static Patch whole(Record record) {
        Patch patch;
        patch.values = std::move(record);
        const auto& columns = tableOf<Record>().table.columns;
        for (std::size_t i = 0; i < columns.size(); ++i) patch.given_[i] = callerWrites(columns[i].kind);
        return patch;
    }

    // Gives the column the record holds in `member`.
    template <class T, class Value>
    Patch& set(T Record::*member, Value&& value) {
        values.*member = std::forward<Value>(value);
        const auto& members = tableOf<Record>().members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto* held = std::get_if<T Record::*>(&members[i]);
            if (held && *held == member) given_[i] = true;
        }
        return *this;
    }
    // Gives the column by its place in the table, the value being already in `values`.
    void give(std::size_t column) { given_[column] = true; }

    bool given(std::size_t column) const { return given_[column]; }
    bool empty() const { return std::find(given_.begin(), given_.end(), true) == given_.end(); }

    Record values;

private:
    std::vector<bool> given_;  // by column of the table
};

}  // namespace velmora::data
