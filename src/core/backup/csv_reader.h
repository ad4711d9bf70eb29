#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::backup {

// One field as it stands in the CSV text, its quotes not yet taken out.
struct CsvField {
    std::string_view raw;
    bool hasQuote = false;

    // The field's text: the raw text itself when it holds no quote, else its unquoted text,
    // made in `buffer` (doubled quotes inside quotes give one quote, other quotes are dropped).
    std::string_view text(std::string& buffer) const;
};

// Reads CSV text in one pass, a field at a time, keeping nothing but its place in the text, so
// that a file of millions of fields costs no more memory than one field. Quoted fields may hold
// commas, doubled quotes and line breaks, and a quote may stand anywhere in a field; LF, CR and
// CRLF end a record; an unclosed quote takes the rest of the text. Records whose fields are all
// empty (empty lines, bare commas) are passed over. Fields are not trimmed.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // Moves to the next record holding a non-empty field, past what is left of the current
    // one; false when the text has no more.
    bool nextRecord();
    // The current record's next field; false when the record has no more.
    bool nextField(CsvField& field);
    // The bytes of the text read so far.
    std::size_t position() const { return at_; }

private:
    // True when the record at `at_` holds only empty fields; `end` is then where it ends.
    bool emptyRecordAt(std::size_t& end) const;

    std::string_view text_;
    std::size_t at_ = 0;
    bool inRecord_ = false;
};

}  // namespace velmora::backup
