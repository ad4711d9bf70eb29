#pragma once

// The records of CSV text as lists of field texts, read with the program's own reader: tests
// compare them with what they expect or with an independent reader.

#include <string>
#include <string_view>
#include <vector>

#include "core/backup/csv_reader.h"

namespace velmora::backup::testing {

inline std::vector<std::vector<std::string>> readCsvRecords(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    CsvReader reader(text);
    CsvField field;
    std::string buffer;
    while (reader.nextRecord()) {
        auto& record = records.emplace_back();
        while (reader.nextField(field)) record.emplace_back(field.text(buffer));
    }
    return records;
}

}  // namespace velmora::backup::testing
