#pragma once

// How the record tables are laid out: each column's name, its wire name (the record member or
// JSON key, the column's name in camelCase), its kind and, where a record holds the column, the
// member that holds it. The row mapping, the record JSON, the synchronised statements and the
// restore's value checks are all read from these descriptions, so a column is named once.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::data {

// What a column holds. The kind carries the bounds every write and a restore put on the column:
// a Yen column lies within the amount limit, a Count within the quantity limit, a Date is a real
// calendar date and an OptionalDate is one when it is given.
enum class ColumnKind { Id, Ref, Text, Yen, Count, Integer, Date, OptionalDate, Stamp, Bool, Json };

struct ColumnDescription {
    std::string name;  // snake_case, as the table declares it
    std::string wire;  // camelCase, as records travel
    ColumnKind kind;
};

struct TableDescription {
    // The column of that name, or null.
    const ColumnDescription* column(std::string_view name) const;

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

}  // namespace velmora::data
