/*
 * Checks a JSON restore document in one streaming pass, then across its rows. read() drives
 * nlohmann's SAX parser over NotingIterators, so lastRead_ holds the last character read and byte
 * offsets into text_ can be taken at any event. outerKey and opensRow follow the top-level members
 * and set up a TableRows for each backed-up table under "tables". rowRead runs checkRow on each
 * object row, which also gathers the row's ids, the ids it names and its unique texts. compareRows
 * must run after read(): it looks for repeated keys and for references to missing parent rows, and
 * every finding goes through Refusal::offer, so each table keeps only its earliest refused record.
 */
#include "core/backup/json_document_check.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "core/backup/backup_files.h"
#include "core/data/records.h"
#include "core/forms/write_limits.h"
#include "core/sync/sync_tables.h"

namespace velmora::backup {

using nlohmann::json;

// Doubles each double quote and wraps the whole name in quotes, so a"b becomes "a""b".
std::string sqlName(std::string_view name) {
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + "\"";
}

[[noreturn]] void formatError() { throw std::runtime_error(std::string(JSON_FORMAT_ERROR)); }

// The column that a restore writes with its own time in the synchronised tables.
constexpr std::string_view STAMPED_COLUMN = "updated_at";

bool isStamped(std::string_view table, std::string_view column) {
    return column == STAMPED_COLUMN && sync::isSyncedTable(table);
}

std::string missingReason(std::string_view column) { return std::string(column) + " がありません"; }
std::string repeatedReason(std::string_view column) { return std::string(column) + " が重複しています"; }

namespace {

std::string disallowedReason(std::string_view column) { return std::string(column) + " の値が正しくありません"; }
std::string missingParentReason(std::string_view column, std::string_view parent) {
    return std::string(column) + " が指す " + std::string(parent) + " の行がありません";
}

// The rule of a column as its table describes it; none for a column without bounds.
std::optional<ValueRule> ruleOf(std::string_view table, std::string_view column) {
    const auto* described = findDescribedTable(table);
    const auto* columnDescribed = described ? described->column(column) : nullptr;
    if (!columnDescribed) return std::nullopt;
    switch (columnDescribed->kind) {
        case data::ColumnKind::Yen:
            return ValueRule::Amount;
        case data::ColumnKind::Count:
            return ValueRule::Quantity;
        case data::ColumnKind::Date:
            return ValueRule::Date;
        case data::ColumnKind::OptionalDate:
            return ValueRule::OptionalDate;
        default:
            return std::nullopt;
    }
}

// Figures must be JSON numbers before the forms limits see them, and dates must be strings before
// the date rule reads them; any other type throws the same message that the rule itself uses.
void checkValue(const json& value, ValueRule rule) {
    switch (rule) {
        case ValueRule::Amount:
        case ValueRule::Quantity:
            if (value.is_null()) return;  // the column's NOT NULL answers for it
            if (!value.is_number()) formatError();
            if (rule == ValueRule::Amount)
                forms::requireAmountWithinLimit(value);
            else
                forms::requireQuantityWithinLimit(value);
            return;
        case ValueRule::Date:
            if (!value.is_string()) throw std::invalid_argument(std::string(forms::kDateFormatMessage));
            forms::requireDate(value.get_ref<const std::string&>(), forms::kDateFormatMessage);
            return;
        case ValueRule::OptionalDate:
            if (value.is_null()) return;
            if (!value.is_string()) throw std::invalid_argument(std::string(forms::kDateFormatMessage));
            forms::requireOptionalDate(value.get<std::string>());
            return;
    }
}

// The number a column of numeric affinity turns a text into, when the whole text is one.
std::optional<double> numericText(const std::string& text) {
    // from_chars must consume the whole text, so "12.5" gives 12.5, while "12abc", " 12" and ""
    // give nothing.
    double number = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, number);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return number;
}

// A value as a column of INTEGER affinity holds it, when that is a whole number: what an
// INTEGER PRIMARY KEY takes and what a reference to one compares.
std::optional<std::int64_t> wholeNumber(const json& value) {
    // Integers pass as they are; an unsigned value above INT64_MAX, a fraction or an unreadable
    // text gives nothing. A text is first read exactly as an int64, then as a double: "1e3" stops
    // the integer read at 'e' and falls through to numericText, giving 1000.
    std::optional<double> number;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(value.get<std::uint64_t>());
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_float()) number = value.get<double>();
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        std::int64_t whole = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return whole;
        number = numericText(text);
    }
    // Whole and well inside the 64-bit range.
    if (!number || !(*number >= -9.2e18 && *number <= 9.2e18) || *number != std::floor(*number)) return std::nullopt;
    return std::int64_t(*number);
}

// A value as a column of TEXT affinity compares it, for the values whose text is plain.
std::optional<std::string> textKey(const json& value) {
    // Integers compare by their dumped text, so 42 and "42" share the key "42"; booleans become
    // "1" and "0".
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    return std::nullopt;  // a real's text is the database's; the write answers for it
}

// Whether a CHECK (column >= n) lets the value pass as the database compares it: a number, or a
// text that the column turns into one; any other text ranks above every number.
bool reachesMinimum(const json& value, std::int64_t minimum) {
    // A negative minimum lets every unsigned value pass without the cast. Values that are neither
    // numbers nor strings pass.
    if (value.is_boolean()) return (value.get<bool>() ? 1 : 0) >= minimum;
    if (value.is_number_unsigned()) return minimum < 0 || value.get<std::uint64_t>() >= std::uint64_t(minimum);
    if (value.is_number_integer()) return value.get<std::int64_t>() >= minimum;
    if (value.is_number_float()) return value.get<double>() >= double(minimum);
    if (!value.is_string()) return true;
    const auto number = numericText(value.get_ref<const std::string&>());
    return !number || *number >= double(minimum);
}

// The first row that repeats an earlier row's value.
template <class Key>
void findRepeats(ColumnKeys<Key>& keys, std::string_view name, Refusal& refusal) {
    // The sort must be stable: rows are pushed in row order, so equal keys stay in that order and
    // the later row of each pair is reported. With one key at rows 2, 5 and 9, rows 5 and 9 are
    // offered and the refusal keeps row 5.
    std::stable_sort(keys.rows.begin(), keys.rows.end());
    for (std::size_t i = 1; i < keys.rows.size(); ++i)
        if (keys.rows[i].key == keys.rows[i - 1].key)
            refusal.offer(keys.rows[i].record, std::string(name) + " が " + std::to_string(keys.rows[i - 1].record) +
                                                   " 件目と重複しています");
}

}  // namespace

// Both iterators write to lastRead_, so rowsAt and the progress offsets are byte positions in
// text_. A parse error reaches parse_error, which throws.
void DocumentCheck::read() {
    json::sax_parse(NotingIterator(text_.data(), &lastRead_), NotingIterator(text_.data() + text_.size(), &lastRead_),
                    this);
}

// Compares what the rows share across the document; `kept` answers the ids of a table the
// document does not hold.
void DocumentCheck::compareRows(const SchemaQuery& kept) {
    // Each parent's ids are built once, on first request, and sorted so that the lookups can use
    // binary_search.
    std::map<std::string_view, std::vector<std::int64_t>> parentIds;
    const auto idsOf = [&](const std::string& parent) -> const std::vector<std::int64_t>& {
        auto [found, added] = parentIds.try_emplace(parent);
        if (!added) return found->second;
        // A table held in the document gives only the ids of its row-id column, gathered from rows
        // checked before its first refusal. Any other table's ids come from `kept`, and only
        // integer ids count.
        if (const auto held = tables.find(parent); held != tables.end()) {
            for (const auto& keys : held->second.ids)
                if (schema_.columns.at(parent)[keys.column].rowId)
                    for (const auto& row : keys.rows) found->second.push_back(row.key);
        } else {
            for (const auto& row : kept("SELECT id FROM " + sqlName(parent), {}))
                if (row.at("id").is_number_integer()) found->second.push_back(row.at("id").get<std::int64_t>());
        }
        std::sort(found->second.begin(), found->second.end());
        return found->second;
    };
    // Only row-id columns are checked for repeats, since many rows may name the same parent.
    // Sorting reorders only these lists, so reference-only columns keep the row order that the
    // second pass relies on.
    for (auto& [table, rows] : tables) {
        const auto& columns = schema_.columns.at(std::string(table));
        for (auto& keys : rows.ids)
            if (columns[keys.column].rowId) findRepeats(keys, columns[keys.column].name, rows.refusal);
        for (auto& keys : rows.texts) findRepeats(keys, columns[keys.column].name, rows.refusal);
    }
    // Each column that names a parent reports only its first row whose id the parent lacks. With
    // rows 4 and 7 naming missing ids, row 4 is offered with its id appended.
    for (auto& [table, rows] : tables) {
        const auto& columns = schema_.columns.at(std::string(table));
        for (const auto& keys : rows.ids) {
            const auto& column = columns[keys.column];
            if (column.parent.empty()) continue;
            const auto& ids = idsOf(column.parent);
            for (const auto& row : keys.rows) {
                if (std::binary_search(ids.begin(), ids.end(), row.key)) continue;
                rows.refusal.offer(row.record, missingParentReason(column.name, column.parent) + "（id " +
                                                   std::to_string(row.key) + "）");
                break;  // the rows are in the table's order
            }
        }
    }
}

// Keys at depth 1 are the top-level member names, which opensRow reads through topKey_. Under
// "tables", only names in BACKUP_TABLES get a TableRows, and member_ becomes null for any other
// name, so its rows are ignored. The map is keyed by the BACKUP_TABLES entry rather than the
// parsed key. A table named twice is reset, so the later member replaces the earlier one.
void DocumentCheck::outerKey(std::size_t depth, const std::string& name) {
    if (depth == 1) topKey_ = name;
    if (depth != 2 || !inTables()) return;
    const auto table = std::find(BACKUP_TABLES.begin(), BACKUP_TABLES.end(), name);
    member_ = table == BACKUP_TABLES.end() ? nullptr : &(tables[*table] = TableRows{});
    if (!member_) return;
    memberName_ = *table;
    memberColumns_ = &schema_.columns.at(std::string(memberName_));
    // ids and texts get one entry per keyed or unique column, in column order. checkRow's running
    // counters index them in that same order.
    member_->naming.assign(memberColumns_->size(), 0);
    valueRules_.assign(memberColumns_->size(), std::nullopt);
    for (std::size_t i = 0; i < memberColumns_->size(); ++i) {
        const auto& column = (*memberColumns_)[i];
        valueRules_[i] = ruleOf(memberName_, column.name);
        if (column.rowId || !column.parent.empty()) member_->ids.push_back({i, {}});
        if (column.unique && !column.rowId) member_->texts.push_back({i, {}});
    }
}

// Values at depth 1 and 2 arrive as empty containers when they open, so app holds only a scalar or
// an empty list or object. A second "tables" member clears all that the first one gathered.
const std::vector<BackupColumn>* DocumentCheck::opensRow(std::size_t depth, const json& value) {
    if (depth == 0) {
        document = value.is_object() ? Kind::Object : value.is_array() ? Kind::Array : Kind::Scalar;
    } else if (depth == 1 && document == Kind::Object) {
        if (topKey_ == "app") app = value;
        if (topKey_ == "tables") {
            tablesIsObject = value.is_object();
            tables.clear();
            member_ = nullptr;
        }
    } else if (depth == 2 && inTables() && member_) {
        member_->isList = value.is_array();
        // The offset of the last character read when the member's value opened.
        member_->rowsAt = std::size_t(lastRead_ - text_.data());
    } else if (depth == 3 && inTables() && member_ && member_->isList) {
        // Records are counted from 1, and every element counts, including those refused because
        // they are not objects.
        ++member_->rows;
        if (value.is_object()) return memberColumns_;
        member_->refusal.offer(member_->rows, std::string(JSON_FORMAT_ERROR));
    }
    return nullptr;
}

// The naming counts add up over every row, even after a refusal.
void DocumentCheck::rowRead(RowValues& row) {
    if (rowChecked_) rowChecked_(std::size_t(lastRead_ - text_.data()));
    TableRows& table = *member_;
    const std::size_t record = table.rows;
    for (std::size_t i = 0; i < row.named.size(); ++i) table.naming[i] += row.named[i];
    if (table.refusal.record != 0) return;  // a later row cannot come first
    // Once a table has a refusal, its later rows are neither checked nor gathered, so their ids
    // and unique texts never reach compareRows.
    try {
        checkRow(row, record);
    } catch (const std::exception& refused) {
        table.refusal.offer(record, refused.what());
    }
}

// Throws the row's first refusal, by column.
void DocumentCheck::checkRow(const RowValues& row, std::size_t record) {
    const auto& columns = *memberColumns_;
    // A row must name some column other than the stamped one: {} and {"updated_at": …} in a
    // synchronised table are both format errors.
    bool namesAny = false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        namesAny |= row.named[i] && !isStamped(memberName_, columns[i].name);
    if (!namesAny) formatError();
    // These counters advance for every keyed or unique column, even a null one, so they stay
    // aligned with the lists built in outerKey.
    std::size_t ids = 0, texts = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& column = columns[i];
        const json& value = row.values[i];
        const bool keyed = column.rowId || !column.parent.empty();
        if (isStamped(memberName_, column.name)) continue;  // written with the restore's time
        // A discarded value is a list or object that the reader found in place of a value.
        if (value.is_discarded()) formatError();
        if (value.is_null()) {
            // A column the row leaves out stays null. A NOT NULL column passes only when it is
            // left out and has a default; an explicit null is always refused.
            if (column.notNull && (row.named[i] || column.defaultSql.empty()))
                throw std::runtime_error(missingReason(column.name));
            ids += keyed;
            texts += column.unique && !column.rowId;
            continue;
        }
        if (value.is_structured() || value.is_binary()) formatError();
        if (valueRules_[i]) checkValue(value, *valueRules_[i]);
        if (!column.allowed.empty() &&
            (!value.is_string() || std::find(column.allowed.begin(), column.allowed.end(),
                                             value.get_ref<const std::string&>()) == column.allowed.end()))
            throw std::runtime_error(disallowedReason(column.name));
        if (column.atLeast && !reachesMinimum(value, *column.atLeast))
            throw std::runtime_error(disallowedReason(column.name));
        // A row id that is not a whole number is a wrong value; a reference such as 12.5 is
        // reported as naming a missing parent row.
        if (keyed) {
            const auto id = wholeNumber(value);
            if (!id && column.rowId) throw std::runtime_error(disallowedReason(column.name));
            if (!id) throw std::runtime_error(missingParentReason(column.name, column.parent));
            member_->ids[ids++].rows.push_back({*id, record});
        }
        // A value that textKey cannot render, such as a real, still advances the counter but is
        // not compared.
        if (column.unique && !column.rowId) {
            if (auto key = textKey(value)) member_->texts[texts].rows.push_back({std::move(*key), record});
            ++texts;
        }
    }
}

}  // namespace velmora::backup
