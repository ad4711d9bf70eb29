#pragma once

// Readers of the values of database rows: every column value the repository maps into a record
// goes through one of them, so a stored value of an unexpected kind reads as a default instead
// of failing the whole list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/records.h"
#include "core/db/result_row.h"

namespace velmora::data {

// A number as itself when finite; a text by its decimal value (blanks around it ignored, an empty
// text gives 0); null gives 0, a flag 1 or 0; anything unreadable or not finite gives `fallback`.
double toNumber(const db::Cell& value, double fallback = 0);
// toNumber for whole-number fields: stored integers stay exact; a fractional value is rounded to
// the nearest whole number; a value outside the 64-bit range gives `fallback`.
std::int64_t toInteger(const db::Cell& value, std::int64_t fallback = 0);
// A text as itself; anything else gives `fallback`.
std::string toStr(const db::Cell& value, const std::string& fallback = "");
// A text as itself; anything else gives none.
std::optional<std::string> toTextOrNull(const db::Cell& value);
// True for the number 1, for true and for the text "1".
bool toBool(const db::Cell& value);
// A reference to another row: the value as a number when it is finite and above 0, else none.
std::optional<Id> toRefId(const db::Cell& value);
// The stored JSON text of a manual allocation: an object's members, or a list's elements named by
// their position from 0, each weight read by toNumber. Anything else gives an empty object.
AllocationRatios parseAllocationRatios(const db::Cell& value);

// Decimal conversion of a text as toNumber reads it: none when the text is no number.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace velmora::data
