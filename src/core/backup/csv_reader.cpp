#include "core/backup/csv_reader.h"

#include <algorithm>

namespace velmora::backup {

namespace {

bool endsField(std::string_view text, std::size_t at) {
    return at == text.size() || text[at] == ',' || text[at] == '\n' || text[at] == '\r';
}

// Where the line break at `at` ends: CRLF is one break.
std::size_t pastLineBreak(std::string_view text, std::size_t at) {
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

}  // namespace

std::string_view CsvField::text(std::string& buffer) const {
    if (!quoted) return raw;
    buffer.clear();
    bool inQuotes = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '"') {
            buffer += c;
        } else if (!inQuotes) {
            inQuotes = true;
        } else if (i + 1 < raw.size() && raw[i + 1] == '"') {
            buffer += '"';
            ++i;
        } else {
            inQuotes = false;
        }
    }
    return buffer;
}

// An empty field is nothing or ""; anything else has content.
bool CsvReader::emptyRecordAt(std::size_t& end) const {
    std::size_t at = at_;
    while (at < text_.size()) {
        const char c = text_[at];
        if (c == ',') {
            ++at;
        } else if (c == '\n' || c == '\r') {
            end = pastLineBreak(text_, at);
            return true;
        } else if (c == '"' && at + 1 < text_.size() && text_[at + 1] == '"' && endsField(text_, at + 2)) {
            at += 2;
        } else {
            return false;
        }
    }
    end = at;
    return true;
}

bool CsvReader::nextRecord() {
    CsvField rest;
    while (nextField(rest)) {
    }
    unclosed_ = false;
    for (std::size_t end = 0; at_ < text_.size(); at_ = end) {
        ++record_;
        if (!emptyRecordAt(end)) {
            inRecord_ = true;
            return true;
        }
    }
    return false;
}

bool CsvReader::nextField(CsvField& field) {
    if (!inRecord_) return false;
    const std::size_t start = at_;
    std::size_t at = start;
    field.quoted = at < text_.size() && text_[at] == '"';
    if (field.quoted) {
        bool inQuotes = true;
        for (++at; at < text_.size(); ++at) {
            const char c = text_[at];
            if (inQuotes) {
                if (c != '"') continue;
                if (at + 1 < text_.size() && text_[at + 1] == '"')
                    ++at;
                else
                    inQuotes = false;
            } else if (c == '"') {
                inQuotes = true;
            } else if (c == ',' || c == '\n' || c == '\r') {
                break;
            }
        }
        // Left open to the end. Quote blocks of odd length turn quoting on and off, and a later
        // field can only open a quote where this one closes it, so it runs out of step with this
        // one and closes before the end: the second reading happens once per text at most.
        if (inQuotes) {
            field.quoted = false;
            unclosed_ = true;
        }
    }
    if (!field.quoted) at = std::min(text_.find_first_of(",\r\n", start), text_.size());
    field.raw = text_.substr(start, at - start);
    if (at == text_.size()) {
        at_ = at;
        inRecord_ = false;
    } else if (text_[at] == ',') {
        at_ = at + 1;
    } else {
        at_ = pastLineBreak(text_, at);
        inRecord_ = false;
    }
    return true;
}

}  // namespace velmora::backup
