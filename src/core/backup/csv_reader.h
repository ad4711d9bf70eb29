#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::backup {

using CsvRecord = std::vector<std::string>;

// The records of CSV text in one pass: quoted fields may hold commas, doubled quotes and line
// breaks; LF, CR and CRLF end a record; records whose fields are all empty are left out; an
// unclosed quote takes the rest of the text. Fields are not trimmed.
std::vector<CsvRecord> parseCsv(std::string_view text);

}  // namespace velmora::backup
