// The CSV reader on any bytes: it must neither crash nor keep a record without content.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/backup/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& record : velmora::backup::parseCsv(text)) {
        if (std::all_of(record.begin(), record.end(), [](const auto& field) { return field.empty(); })) std::abort();
        for (const auto& field : record)
            if (field.size() > size) std::abort();
    }
    return 0;
}
