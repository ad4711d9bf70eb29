#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::backup {

// One field as it stands in the CSV text, its quotes not yet taken out.
struct CsvField {
    std::string_view raw;
    bool quoted = false;  // the field begins with a quote

    // The field's text: the raw text itself when it is not quoted, else its unquoted text, made
    // in `buffer` (doubled quotes inside quotes give one quote, other quotes are dropped).
    std::string_view text(std::string& buffer) const;
};

// Reads CSV text in one pass, a field at a time, keeping nothing but its place in the text, so
// that a file of millions of fields costs no more memory than one field. A field that begins
// with a quote is quoted: it may hold commas, doubled quotes and line breaks, and text after its
// closing quote continues it. In a field that does not begin with a quote, a quote is a character
// of the field (12" LP). LF, CR and CRLF end a record. A quoted field left open at the end of the
// text is read again as an unquoted one, its quote a character, and its record is marked, so that
// one stray quote does not swallow the records after it. Records whose fields are all empty (empty
// lines, bare commas) are passed over. Fields are not trimmed.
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
    // The current record's number as a spreadsheet numbers its rows: every record counts, the
    // empty ones too, and the first is 1.
    std::int64_t recordNumber() const { return record_; }
    // True when a field of the current record, read so far, was a quote left open to the end.
    bool unclosedQuote() const { return unclosed_; }

private:
    // True when the record at `at_` holds only empty fields; `end` is then where it ends.
    bool emptyRecordAt(std::size_t& end) const;

    std::string_view text_;
    std::size_t at_ = 0;
    std::int64_t record_ = 0;
    bool inRecord_ = false;
    bool unclosed_ = false;
};

}  // namespace velmora::backup
