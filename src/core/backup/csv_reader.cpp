#include "core/backup/csv_reader.h"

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
    if (!hasQuote) return raw;
    buffer.clear();
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '"') {
            buffer += c;
        } else if (!quoted) {
            quoted = true;
        } else if (i + 1 < raw.size() && raw[i + 1] == '"') {
            buffer += '"';
            ++i;
        } else {
            quoted = false;
        }
    }
    return buffer;
}

// An empty field is nothing, "" or a lone quote at the very end; anything else has content.
bool CsvReader::emptyRecordAt(std::size_t& end) const {
    std::size_t at = at_;
    while (at < text_.size()) {
        const char c = text_[at];
        if (c == ',') {
            ++at;
        } else if (c == '\n' || c == '\r') {
            end = pastLineBreak(text_, at);
            return true;
        } else if (c == '"' && at + 1 == text_.size()) {
            ++at;
        } else if (c == '"' && text_[at + 1] == '"' && endsField(text_, at + 2)) {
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
    for (std::size_t end = 0; at_ < text_.size(); at_ = end) {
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
    bool quoted = false;
    field.hasQuote = false;
    std::size_t at = at_;
    for (; at < text_.size(); ++at) {
        const char c = text_[at];
        if (quoted) {
            if (c != '"') continue;
            if (at + 1 < text_.size() && text_[at + 1] == '"')
                ++at;
            else
                quoted = false;
        } else if (c == '"') {
            quoted = field.hasQuote = true;
        } else if (c == ',') {
            field.raw = text_.substr(start, at - start);
            at_ = at + 1;
            return true;
        } else if (c == '\n' || c == '\r') {
            field.raw = text_.substr(start, at - start);
            at_ = pastLineBreak(text_, at);
            inRecord_ = false;
            return true;
        }
    }
    field.raw = text_.substr(start, at - start);
    at_ = at;
    inRecord_ = false;
    return true;
}

}  // namespace velmora::backup
