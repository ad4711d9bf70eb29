#pragma once

// The streaming reader of a JSON backup document: nlohmann's SAX events turned into the rows of
// the backed-up tables, one row held at a time, with where in the text each value opens.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/json_backup.h"

namespace velmora::backup {

// The values of one row of the text, by column of its table; a list or an object where a value
// should be is held as a discarded value, never built.
struct RowValues {
    std::vector<nlohmann::json> values;
    std::vector<bool> named;  // whether the row names the column
    // A text the reader took where the document holds it (its value is then null).
    std::vector<std::optional<std::string_view>> inPlace;

    void reset(std::size_t columns) {
        values.assign(columns, nlohmann::json());
        named.assign(columns, false);
        inPlace.assign(columns, std::nullopt);
    }
};

// The parser's events (nlohmann's SAX interface) with the rows read as RowValues: the reader is
// told of every value and key outside the rows (a list or an object as an empty one, when it
// opens), says which of them opens a row, and gets each row once it is closed. Keys that are no
// column are skipped with their values, as are lists and objects inside a row.
class RowReader {
public:
    virtual ~RowReader() = default;

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(nlohmann::json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) { return scalar(value); }
    bool number_float(nlohmann::json::number_float_t value, const nlohmann::json::string_t&) { return scalar(value); }
    bool string(nlohmann::json::string_t& value) {
        if (columns_ && column_ != kNoColumn && !skipping_)
            if (const auto text = textInPlace(value.size())) {
                row_.values[column_] = nullptr;
                row_.inPlace[column_] = text;
                row_.named[column_] = true;
                return true;
            }
        return scalar(std::move(value));
    }
    bool binary(nlohmann::json::binary_t&) { return true; }  // JSON text holds none
    bool start_object(std::size_t) { return open(nlohmann::json::object()); }
    bool start_array(std::size_t) { return open(nlohmann::json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(nlohmann::json::string_t& name) {
        if (skipping_) return true;
        if (columns_)
            column_ = columnOf(name);
        else
            outerKey(depth_, name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
        throw std::runtime_error(error.what());
    }

protected:
    // `depth` counts the lists and objects open around the value or key. Answers the columns of
    // the table whose row the value opens, or nothing.
    virtual const std::vector<BackupColumn>* opensRow(std::size_t depth, const nlohmann::json& value) = 0;
    virtual void outerKey(std::size_t /*depth*/, const std::string& /*name*/) {}
    virtual void rowRead(RowValues& row) = 0;
    // The text of `length` bytes the parser has just read, as the document holds it, when the
    // reader takes texts in place and that text has no escapes; nothing otherwise.
    virtual std::optional<std::string_view> textInPlace(std::size_t /*length*/) const { return std::nullopt; }

private:
    static constexpr std::size_t kNoColumn = std::size_t(-1);

    // Rows usually name the columns in the table's order: the one after the last is tried first.
    std::size_t columnOf(std::string_view name) const {
        const auto& columns = *columns_;
        const std::size_t next = column_ == kNoColumn ? 0 : column_ + 1;
        if (next < columns.size() && columns[next].name == name) return next;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        return kNoColumn;
    }
    bool scalar(nlohmann::json value) {
        if (skipping_) return true;
        if (!columns_) {
            opensRow(depth_, value);
        } else if (column_ != kNoColumn) {
            row_.values[column_] = std::move(value);
            row_.inPlace[column_] = std::nullopt;
            row_.named[column_] = true;
        }
        return true;
    }
    bool open(nlohmann::json container) {
        if (skipping_) {
            ++skipping_;
        } else if (columns_) {
            if (column_ != kNoColumn) {
                row_.values[column_] = nlohmann::json(nlohmann::json::value_t::discarded);
                row_.inPlace[column_] = std::nullopt;
                row_.named[column_] = true;
            }
            skipping_ = 1;
        } else if ((columns_ = opensRow(depth_, container))) {
            row_.reset(columns_->size());
            column_ = kNoColumn;
            rowDepth_ = depth_;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (skipping_) {
            --skipping_;
        } else if (columns_ && depth_ == rowDepth_) {
            columns_ = nullptr;
            rowRead(row_);
        }
        return true;
    }

    RowValues row_;
    const std::vector<BackupColumn>* columns_ = nullptr;  // while a row is open: its table's
    std::size_t column_ = kNoColumn;                      // the column of the row's last key
    std::size_t rowDepth_ = 0;
    std::size_t skipping_ = 0;  // lists and objects open inside a row's value
    std::size_t depth_ = 0;
};

// A character pointer that notes the last character the parser read, so that a reader knows
// where in the text the value it is told of opens.
class NotingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    NotingIterator(const char* at, const char** lastRead) : at_(at), lastRead_(lastRead) {}
    const char& operator*() const {
        *lastRead_ = at_;
        return *at_;
    }
    NotingIterator& operator++() {
        ++at_;
        return *this;
    }
    NotingIterator operator++(int) {
        NotingIterator before = *this;
        ++at_;
        return before;
    }
    bool operator==(const NotingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** lastRead_;
};

}  // namespace velmora::backup
