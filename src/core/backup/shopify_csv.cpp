#include "core/backup/shopify_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "common/byte_budget.h"
#include "common/utf8.h"
#include "core/backup/csv_reader.h"
#include "core/backup/value_text.h"
#include "core/calc/dates.h"

namespace velmora::backup {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Digits starting at `at`, at least `least` and at most `most` of them; their count, or 0.
std::size_t digitsAt(std::string_view text, std::size_t at, std::size_t least, std::size_t most) {
    std::size_t n = 0;
    while (at + n < text.size() && n < most && isDigit(text[at + n])) ++n;
    return n >= least ? n : 0;
}

bool isSeparator(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] == '-' || text[at] == '/');
}

std::string padded(std::string_view digits) {
    return digits.size() == 1 ? "0" + std::string(digits) : std::string(digits);
}

// Halves go up, as the import rounds every quantity and amount.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

char lowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the text holds the lower-case ASCII `part`, A-Z compared without case.
bool containsWithoutCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lowerAsciiChar(a) == b; }) != text.end();
}

// Whether a text cell is longer than the import stores.
bool isTooLong(std::string_view cell) {
    return cell.size() > MAX_IMPORT_TEXT_LENGTH && utf16Length(cell) > MAX_IMPORT_TEXT_LENGTH;
}

// Reasons listed for a whole record.
constexpr std::string_view kUnclosedQuote =
    "引用符（\"）がファイルの終わりまで閉じられていません（引用符を文字として読み取りました）";
constexpr std::string_view kMoreCellsThanHeader =
    "列の数が見出しより多くなっています（値がずれている可能性があります）";
constexpr std::string_view kNoDateColumn = "「Created at」の列がないため、すべての注文を今日の日付で取り込みました";

// The columns the import reads, by their place in the header record.
enum Column : std::size_t {
    OrderName,
    Date,
    FinancialStatus,
    Customer,
    Sku,
    Quantity,
    Price,
    Discount,
    Shipping,
    ColumnCount
};

using Columns = std::array<std::optional<std::size_t>, ColumnCount>;

// Each column is the first header containing its text; the fallbacks are headers matched whole,
// as "shipping" is also the start of the export's many shipping address headers.
constexpr std::array<std::string_view, ColumnCount> kHeaderTexts{
    "name",           "created at",      "financial status", "customer", "lineitem sku", "lineitem quantity",
    "lineitem price", "discount amount", "shipping rate"};

// The header's columns and its count of cells.
Columns readHeader(CsvReader& reader, std::size_t& count) {
    Columns columns;
    std::optional<std::size_t> shippingHeader, billingName;
    CsvField field;
    std::string buffer;
    for (count = 0; reader.nextField(field); ++count) {
        const std::string_view header = trim(field.text(buffer));
        for (std::size_t c = 0; c < ColumnCount; ++c)
            if (!columns[c] && containsWithoutCase(header, kHeaderTexts[c])) columns[c] = count;
        if (!shippingHeader && header.size() == 8 && containsWithoutCase(header, "shipping")) shippingHeader = count;
        if (!billingName && header.size() == 12 && containsWithoutCase(header, "billing name")) billingName = count;
    }
    if (!columns[Shipping]) columns[Shipping] = shippingHeader;
    if (!columns[Customer]) columns[Customer] = billingName;
    return columns;
}

// The import's columns of one record, their cells unquoted and trimmed; a cell beyond the
// record's end reads as "".
class RecordCells {
public:
    explicit RecordCells(const Columns& columns) : columns_(columns) {}

    // Reads the record to its end; its count of cells.
    std::size_t read(CsvReader& reader) {
        cells_.fill({});
        CsvField field;
        std::size_t count = 0;
        for (; reader.nextField(field); ++count)
            for (std::size_t c = 0; c < ColumnCount; ++c)
                if (columns_[c] == count) cells_[c] = trim(field.text(buffers_[c]));
        return count;
    }

    bool has(Column column) const { return columns_[column].has_value(); }
    std::string_view operator[](Column column) const { return cells_[column]; }

private:
    const Columns& columns_;
    std::array<std::string_view, ColumnCount> cells_;
    std::array<std::string, ColumnCount> buffers_;
};

// Reports the bytes read at most once per step of the text.
class ProgressSteps {
public:
    ProgressSteps(const ReadProgress& progress, std::size_t size)
        : progress_(progress), step_(std::max<std::size_t>(size / 100, 1)) {}

    void at(std::size_t read) {
        if (!progress_ || read < next_) return;
        progress_(read);
        next_ = read + step_;
    }

private:
    const ReadProgress& progress_;
    const std::size_t step_;
    std::size_t next_ = 0;
};

}  // namespace

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAsciiChar);
    return lower;
}

std::optional<std::string> findDate(std::string_view text) {
    for (std::size_t at = 0; at + 4 <= text.size(); ++at) {
        if (digitsAt(text, at, 4, 4) != 4 || !isSeparator(text, at + 4)) continue;
        const std::size_t monthAt = at + 5;
        const std::size_t month = digitsAt(text, monthAt, 1, 2);
        if (month == 0 || !isSeparator(text, monthAt + month)) continue;
        const std::size_t dayAt = monthAt + month + 1;
        const std::size_t day = digitsAt(text, dayAt, 1, 2);
        if (day == 0) continue;
        return std::string(text.substr(at, 4)) + "-" + padded(text.substr(monthAt, month)) + "-" +
               padded(text.substr(dayAt, day));
    }
    return std::nullopt;
}

std::string normalizeDate(std::string_view text, std::string_view today) {
    return findDate(text).value_or(std::string(today));
}

double shopifyNumber(std::string_view cell) {
    // The kept characters must make an optional minus, then digits with at most one point. The
    // value is read from the digits that can count: the whole part without its leading zeros and
    // the first of the fraction, more than a double tells apart, so that a long cell is not copied.
    constexpr std::size_t kMaxWholeDigits = 400, kMaxFractionDigits = 1000;
    bool negative = false, point = false, valid = true;
    std::size_t kept = 0, digits = 0, wholeDigits = 0, fractionDigits = 0;
    std::string number;
    for (const char c : cell) {
        if (c == '-') {
            valid = valid && kept == 0;
            negative = true;
        } else if (c == '.') {
            valid = valid && !point;
            point = true;
            number += '.';
        } else if (isDigit(c)) {
            ++digits;
            if (point) {
                if (++fractionDigits <= kMaxFractionDigits) number += c;
            } else if ((wholeDigits > 0 || c != '0') && ++wholeDigits <= kMaxWholeDigits) {
                number += c;
            }
        } else {
            continue;
        }
        ++kept;
    }
    if (!valid || digits == 0) return 0;
    if (wholeDigits > kMaxWholeDigits) return negative ? -HUGE_VAL : HUGE_VAL;
    if (wholeDigits == 0) number.insert(0, "0");
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from 0 when no digit before the point is above 0; else too large.
        if (wholeDigits == 0) return 0;
        value = HUGE_VAL;
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return 0;
    }
    return negative ? -value : value;
}

namespace {

// Digits grouped by commas in threes or not at all, at most one point, at least one digit, a
// minus in front and currency signs ("$" in a value text) before or after.
bool isPlainNumber(std::string_view text) {
    std::size_t at = 0;
    const auto skipCurrency = [&] {
        while (at < text.size() && text[at] == '$') ++at;
    };
    skipCurrency();
    if (at < text.size() && text[at] == '-') ++at;
    skipCurrency();
    std::size_t digits = 0, group = 0;
    bool grouped = false;
    for (; at < text.size() && (isDigit(text[at]) || text[at] == ','); ++at) {
        if (isDigit(text[at])) {
            ++digits;
            ++group;
        } else if (group == 0 || group > 3 || (grouped && group != 3)) {
            return false;
        } else {
            grouped = true;
            group = 0;
        }
    }
    if (grouped && group != 3) return false;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && isDigit(text[at]); ++at) ++digits;
    skipCurrency();
    return digits > 0 && at == text.size();
}

}  // namespace

CellNumber readNumberCell(std::string_view cell) {
    if (cell.empty()) return {};
    std::string buffer;
    const std::string_view text = trim(valueText(cell, buffer));
    return {shopifyNumber(text), isPlainNumber(text)};
}

void ImportNotes::list(std::int64_t record, std::string_view reason, bool taken) {
    std::int64_t& last = taken ? lastNoted_ : lastLeftOut_;
    if (record != last) ++(taken ? noted_ : leftOut_);
    last = record;
    const auto latest = std::find_if(lastOfReason_.begin(), lastOfReason_.end(), [&](std::size_t run) {
        return runs_[run].taken == taken && runs_[run].reason == reason;
    });
    if (latest != lastOfReason_.end() && runs_[*latest].lastRecord + 1 == record) {
        runs_[*latest].lastRecord = record;
        return;
    }
    if (runs_.size() == kMaxRuns) {
        ++unlisted_;
        return;
    }
    runs_.push_back({record, record, std::string(reason), taken});
    if (latest != lastOfReason_.end())
        *latest = runs_.size() - 1;
    else
        lastOfReason_.push_back(runs_.size() - 1);
}

std::size_t heapBytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

ShopifyCsv parseShopifyCsv(std::string_view text, std::string_view today, const ReadProgress& progress,
                           BudgetReservation* memory) {
    // A hash map entry: its key, its value, the node's link and hash, and a bucket.
    constexpr std::size_t kMapEntryBytes = sizeof(std::string_view) + 4 * sizeof(std::size_t);
    const auto draw = [memory](std::size_t bytes) {
        if (memory) memory->add(bytes);
    };
    ShopifyCsv result;
    ImportNotes& listed = result.listed;
    CsvReader reader(text);
    if (!reader.nextRecord()) return result;
    std::size_t headerCells = 0;
    const Columns columns = readHeader(reader, headerCells);
    if (reader.unclosedQuote()) listed.list(reader.recordNumber(), kUnclosedQuote, true);
    if (!columns[OrderName] || !columns[Quantity]) return result;
    if (!columns[Date]) listed.list(reader.recordNumber(), kNoDateColumn, true);

    std::unordered_map<std::string_view, std::size_t> orderOfNumber;  // views of the orders' numbers
    RecordCells cells(columns);
    ProgressSteps steps(progress, text.size());
    std::string dateBuffer;
    while (reader.nextRecord()) {
        steps.at(reader.position());
        const std::int64_t record = reader.recordNumber();
        const std::size_t cellCount = cells.read(reader);
        // What the record's shape tells is listed with the line, taken or left out.
        const auto listShape = [&](bool taken) {
            if (reader.unclosedQuote()) listed.list(record, kUnclosedQuote, taken);
            if (cellCount > headerCells) listed.list(record, kMoreCellsThanHeader, taken);
        };
        const auto leaveOut = [&](std::string_view reason) {
            listed.list(record, reason, false);
            listShape(false);
        };
        const CellNumber quantityCell = readNumberCell(cells[Quantity]);
        const double quantity = roundHalfUp(quantityCell.value);
        if (!(quantity > 0)) {
            leaveOut("数量が0以下か、数量として読み取れません");
            continue;
        }
        const CellNumber price = readNumberCell(cells[Price]);
        const CellNumber discount = readNumberCell(cells[Discount]);
        const CellNumber shipping = readNumberCell(cells[Shipping]);
        if (quantity > double(MAX_IMPORT_QUANTITY)) {
            leaveOut("数量が大きすぎます");
            continue;
        }
        if (!(std::fabs(price.value) <= MAX_IMPORT_AMOUNT) || !(std::fabs(discount.value) <= MAX_IMPORT_AMOUNT) ||
            !(std::fabs(shipping.value) <= MAX_IMPORT_AMOUNT)) {
            leaveOut("金額が大きすぎます");
            continue;
        }
        if (isTooLong(cells[OrderName])) {
            leaveOut("注文番号が長すぎます（1000文字まで）");
            continue;
        }
        if (isTooLong(cells[Sku])) {
            leaveOut("SKUが長すぎます（1000文字まで）");
            continue;
        }
        const std::optional<std::string> foundDate = findDate(valueText(cells[Date], dateBuffer));
        std::string date = foundDate.value_or(std::string(today));
        if (!calc::parseIsoDate(date)) {
            leaveOut("日付が正しくありません");
            continue;
        }
        const std::string_view name = cells[OrderName];
        std::string number = name.empty()            ? "#IMPORT-" + date + "-" + std::string(cells[Sku])
                             : name.starts_with('#') ? std::string(name)
                                                     : "#" + std::string(name);
        auto found = orderOfNumber.find(number);
        const bool firstLine = found == orderOfNumber.end();
        if (firstLine && isTooLong(cells[Customer])) {
            leaveOut("顧客名が長すぎます（1000文字まで）");
            continue;
        }
        // The date, discount and shipping of a later line of an order are not read.
        if (!quantityCell.plain)
            listed.list(record, "数量の書き方が正しくありません（数字と小数点だけを読み取りました）", true);
        if (!price.plain)
            listed.list(record, "単価の書き方が正しくありません（数字と小数点だけを読み取りました）", true);
        if (firstLine && !discount.plain)
            listed.list(record, "割引額の書き方が正しくありません（数字と小数点だけを読み取りました）", true);
        if (firstLine && !shipping.plain)
            listed.list(record, "送料の書き方が正しくありません（数字と小数点だけを読み取りました）", true);
        if ((firstLine || name.empty()) && !foundDate && columns[Date])
            listed.list(record, "日付が見つからないため、今日の日付で取り込みました", true);
        listShape(true);
        if (firstLine) {
            ShopifyOrder& order = result.orders.emplace_back();
            order.orderNumber = std::move(number);
            order.date = std::move(date);
            order.customer = cells[Customer];
            order.shipping = shipping.value;
            order.discount = std::fabs(discount.value);
            const std::string_view status = cells.has(FinancialStatus) ? cells[FinancialStatus] : "paid";
            order.status = containsWithoutCase(status, "refund") ? "refunded" : "paid";
            found = orderOfNumber.emplace(order.orderNumber, result.orders.size() - 1).first;
            draw(sizeof(ShopifyOrder) + kMapEntryBytes + heapBytes(order.orderNumber) + heapBytes(order.date) +
                 heapBytes(order.customer));
        }
        const auto& item = result.orders[found->second].items.emplace_back(
            ShopifyOrderItem{std::string(cells[Sku]), std::int64_t(quantity), price.value});
        draw(sizeof(ShopifyOrderItem) + heapBytes(item.sku));
        ++result.lines;
    }
    steps.at(text.size());
    return result;
}

}  // namespace velmora::backup
