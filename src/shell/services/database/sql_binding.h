#pragma once

#include "shell/services/database/sqlite_handles.h"

#include <nlohmann/json.hpp>

#include "core/db/sql_types.h"

namespace velmora::shell {

// How JSON numbers reach SQLite. The batch transaction binds every number as a 64-bit REAL; the
// database service keeps whole numbers as INTEGER.
enum class NumberBinding { AlwaysReal, IntegersAsInteger };

// Binds `values` to the statement's parameters: "?" takes the next value, "?N" and "$N" take
// value N (from 1). Binding stops at the first parameter without a value, which stays NULL with
// those after it; values beyond the parameters are ignored. Strings bind as TEXT without a copy,
// so `values` must outlive the statement's run; null as NULL, true/false as the texts
// "true"/"false", arrays and objects as their compact JSON text. A named parameter (":a", "@a",
// "$a") throws SqliteError.
void bindValues(sqlite3_stmt* statement, const nlohmann::json& values, NumberBinding numbers);
// The same for the core's values, taken by the same rules (a whole number is a number).
void bindValues(sqlite3_stmt* statement, const db::Params& values, NumberBinding numbers);

}  // namespace velmora::shell
