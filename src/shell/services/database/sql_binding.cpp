/*
 * Binds JSON or core values to the parameters of a prepared SQLite statement. Both bindValues
 * overloads hand their list to one template, bindEach, which first classifies every parameter
 * through numberedIndex and then binds each one with the bindOne overload for its value type. The
 * NumberBinding passed in decides only whether whole numbers bind as INTEGER or REAL; every other
 * type binds the same either way.
 */
#include "shell/services/database/sql_binding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora::shell {

using nlohmann::json;

namespace {

// The value number (from 1) of a numbered parameter, nullopt for "?", throws for a name.
std::optional<std::size_t> numberedIndex(const char* name) {
    // SQLite reports no name for "?", so a null name marks an anonymous parameter that takes the
    // next value in order.
    if (!name) return std::nullopt;  // anonymous "?"
    const std::string_view text(name);
    const std::string_view digits = text.substr(1);
    // Only "?" or "$" followed by at least one digit counts: "?12" gives 12, while ":a", "@a" or
    // "$a" throw below.
    const bool numbered =
        (text.front() == '?' || text.front() == '$') && !digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit((unsigned char)c); });
    if (!numbered) throw SqliteError("named parameter " + std::string(text) + " is not supported; use ? or ?N");
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars fails on a number too large for size_t; "?0" parses but is refused, since values
    // are counted from 1.
    if (error != std::errc() || end != digits.data() + digits.size() || number == 0)
        throw SqliteError("invalid parameter " + std::string(text));
    return number;
}

int bindOne(sqlite3_stmt* statement, int index, const json& value, NumberBinding numbers) {
    switch (value.type()) {
        case json::value_t::null:
            return sqlite3_bind_null(statement, index);
        case json::value_t::string:
            return db::sqlite::bindText(statement, index, value.get_ref<const std::string&>());
        case json::value_t::number_integer:
            if (numbers == NumberBinding::IntegersAsInteger)
                return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
            return sqlite3_bind_double(statement, index, value.get<double>());
        case json::value_t::number_unsigned:
            // An unsigned value above INT64_MAX, such as 2^63, would not fit an int64 and binds as
            // REAL instead.
            if (numbers == NumberBinding::IntegersAsInteger && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
                return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
            return sqlite3_bind_double(statement, index, value.get<double>());
        case json::value_t::number_float:
            return sqlite3_bind_double(statement, index, value.get<double>());
        case json::value_t::boolean: {
            const char* text = value.get<bool>() ? "true" : "false";
            return sqlite3_bind_text(statement, index, text, -1, SQLITE_STATIC);
        }
        default: {  // arrays and objects travel as their JSON text
            // The text is local, so SQLITE_TRANSIENT makes SQLite take its own copy before the
            // function returns; invalid UTF-8 inside strings is replaced rather than thrown on.
            const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

int bindOne(sqlite3_stmt* statement, int index, const db::SqlValue& value, NumberBinding numbers) {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<T, std::int64_t>) {
                if (numbers == NumberBinding::IntegersAsInteger) return sqlite3_bind_int64(statement, index, v);
                return sqlite3_bind_double(statement, index, double(v));
            } else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(statement, index, v);
            else
                return db::sqlite::bindText(statement, index, v);
        },
        value);
}

template <class Values>
void bindEach(sqlite3_stmt* statement, const Values& values, NumberBinding numbers) {
    // Every parameter is classified first: a named one fails the statement whatever values come.
    const int count = sqlite3_bind_parameter_count(statement);
    std::vector<std::optional<std::size_t>> numbered;
    numbered.reserve(std::size_t(count));
    for (int index = 1; index <= count; ++index)
        numbered.push_back(numberedIndex(sqlite3_bind_parameter_name(statement, index)));

    std::size_t next = 0;  // the value the next anonymous parameter takes
    for (int index = 1; index <= count; ++index) {
        const auto& number = numbered[std::size_t(index - 1)];
        // A numbered parameter takes the value its number names, while anonymous ones count from
        // the first value on their own: for "select $2, $1" with [x, y], parameter 1 binds y and
        // parameter 2 binds x.
        const std::size_t valueIndex = number ? *number - 1 : next++;
        // The first parameter whose value is missing ends binding, leaving it and every later
        // parameter unbound, even where a later one names a value that exists.
        if (valueIndex >= values.size()) break;
        const int code = bindOne(statement, index, values[valueIndex], numbers);
        if (code != SQLITE_OK) throw SqliteError(sqlite3_db_handle(statement), code);
    }
}

}  // namespace

void bindValues(sqlite3_stmt* statement, const json& values, NumberBinding numbers) {
    bindEach(statement, values, numbers);
}

void bindValues(sqlite3_stmt* statement, const db::Params& values, NumberBinding numbers) {
    bindEach(statement, values, numbers);
}

}  // namespace velmora::shell
