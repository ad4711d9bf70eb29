// The CSV reader on any bytes: it must neither crash, nor hand out a record without content, nor
// a field reaching outside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/backup/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velmora::backup::CsvReader reader(text);
    velmora::backup::CsvField field;
    std::string buffer;
    while (reader.nextRecord()) {
        bool content = false;
        while (reader.nextField(field)) {
            if (field.raw.data() < text.data() || field.raw.data() + field.raw.size() > text.data() + size)
                std::abort();
            content = content || !field.text(buffer).empty();
        }
        if (!content) std::abort();
    }
    return 0;
}
