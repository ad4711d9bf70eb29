#include "core/backup/csv_reader.h"

#include <algorithm>
#include <utility>

namespace velmora::backup {

std::vector<CsvRecord> parseCsv(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    bool quoted = false;
    const auto endField = [&] { record.push_back(std::exchange(field, {})); };
    const auto endRecord = [&] {
        endField();
        if (std::any_of(record.begin(), record.end(), [](const std::string& f) { return !f.empty(); }))
            records.push_back(std::move(record));
        record.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endRecord();
        } else {
            field += c;
        }
    }
    endRecord();
    return records;
}

}  // namespace velmora::backup
