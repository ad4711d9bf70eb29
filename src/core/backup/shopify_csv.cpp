#include "core/backup/shopify_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "common/byte_budget.h"
#include "core/backup/csv_reader.h"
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

bool isSeparator(std::string_view text, std::size_t at) { return at < text.size() && (text[at] == '-' || text[at] == '/'); }

std::string padded(std::string_view digits) { return digits.size() == 1 ? "0" + std::string(digits) : std::string(digits); }

// Halves go up, as the import rounds every quantity and amount.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

// The columns the import reads, by their place in the header record.
enum Column : std::size_t { OrderName, Date, FinancialStatus, Customer, Sku, Quantity, Price, Discount, Shipping, ColumnCount };

using Columns = std::array<std::optional<std::size_t>, ColumnCount>;

// Each column is the first header containing its text; the fallbacks are headers matched whole,
// as "shipping" is also the start of the export's many shipping address headers.
constexpr std::array<std::string_view, ColumnCount> kHeaderTexts{
    "name", "created at", "financial status", "customer", "lineitem sku", "lineitem quantity",
    "lineitem price", "discount amount", "shipping rate"};

Columns readHeader(CsvReader& reader) {
    Columns columns;
    std::optional<std::size_t> shippingHeader, billingName;
    CsvField field;
    std::string buffer;
    for (std::size_t index = 0; reader.nextField(field); ++index) {
        const std::string header = lowerAscii(trim(field.text(buffer)));
        for (std::size_t c = 0; c < ColumnCount; ++c)
            if (!columns[c] && header.find(kHeaderTexts[c]) != std::string::npos) columns[c] = index;
        if (header == "shipping" && !shippingHeader) shippingHeader = index;
        if (header == "billing name" && !billingName) billingName = index;
    }
    if (!columns[Shipping]) columns[Shipping] = shippingHeader;
    if (!columns[Customer]) columns[Customer] = billingName;
    return columns;
}

// The import's columns of one record, their cells unquoted and trimmed; a cell beyond the
// record's end reads as "". Fields past the last column are not looked at.
class RecordCells {
public:
    explicit RecordCells(const Columns& columns) : columns_(columns) {
        for (const auto& index : columns)
            if (index) last_ = std::max(last_, *index);
    }

    void read(CsvReader& reader) {
        cells_.fill({});
        CsvField field;
        for (std::size_t index = 0; index <= last_ && reader.nextField(field); ++index)
            for (std::size_t c = 0; c < ColumnCount; ++c)
                if (columns_[c] == index) cells_[c] = trim(field.text(buffers_[c]));
    }

    bool has(Column column) const { return columns_[column].has_value(); }
    std::string_view operator[](Column column) const { return cells_[column]; }

private:
    const Columns& columns_;
    std::size_t last_ = 0;
    std::array<std::string_view, ColumnCount> cells_;
    std::array<std::string, ColumnCount> buffers_;
};

// Reports the bytes read at most once per step of the text.
class ProgressSteps {
public:
    ProgressSteps(const ReadProgress& progress, std::size_t size) : progress_(progress), step_(std::max<std::size_t>(size / 100, 1)) {}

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
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

std::string normalizeDate(std::string_view text, std::string_view today) {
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
    return std::string(today);
}

double shopifyNumber(std::string_view cell) {
    std::string kept;
    for (const char c : cell)
        if (isDigit(c) || c == '.' || c == '-') kept += c;
    // A decimal: an optional minus, digits with at most one point, at least one digit.
    const std::string_view body = std::string_view(kept).substr(kept.starts_with('-') ? 1 : 0);
    if (body.empty() || body == "." || body.find('-') != std::string_view::npos ||
        body.find('.') != body.rfind('.'))
        return 0;
    double value = 0;
    const auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too small to tell from 0 when no digit before the point is above 0; else too large.
        const std::string_view whole = body.substr(0, body.find('.'));
        if (whole.find_first_not_of('0') == std::string_view::npos) return 0;
        return kept.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    }
    if (error != std::errc() || end != kept.data() + kept.size()) return 0;
    return value;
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
    CsvReader reader(text);
    if (!reader.nextRecord()) return result;
    const Columns columns = readHeader(reader);
    if (!columns[OrderName] || !columns[Quantity]) return result;

    std::unordered_map<std::string_view, std::size_t> orderOfNumber;  // views of the orders' numbers
    RecordCells cells(columns);
    ProgressSteps steps(progress, text.size());
    for (std::int64_t record = 2; reader.nextRecord(); ++record) {
        steps.at(reader.position());
        cells.read(reader);
        const auto skip = [&](std::string_view reason) { result.skipped.push_back({record, std::string(reason)}); };
        const double quantity = roundHalfUp(shopifyNumber(cells[Quantity]));
        if (!(quantity > 0)) continue;
        const double price = shopifyNumber(cells[Price]);
        const double discount = std::fabs(shopifyNumber(cells[Discount]));
        const double shipping = shopifyNumber(cells[Shipping]);
        if (quantity > double(MAX_IMPORT_QUANTITY)) {
            skip("数量が大きすぎます");
            continue;
        }
        if (!(std::fabs(price) <= MAX_IMPORT_AMOUNT) || !(discount <= MAX_IMPORT_AMOUNT) ||
            !(std::fabs(shipping) <= MAX_IMPORT_AMOUNT)) {
            skip("金額が大きすぎます");
            continue;
        }
        std::string date = normalizeDate(cells[Date], today);
        if (!calc::parseIsoDate(date)) {
            skip("日付が正しくありません");
            continue;
        }
        const std::string_view name = cells[OrderName];
        std::string number = name.empty()                ? "#IMPORT-" + date + "-" + std::string(cells[Sku])
                             : name.starts_with('#') ? std::string(name)
                                                     : "#" + std::string(name);
        auto found = orderOfNumber.find(number);
        if (found == orderOfNumber.end()) {
            ShopifyOrder& order = result.orders.emplace_back();
            order.orderNumber = std::move(number);
            order.date = std::move(date);
            order.customer = cells[Customer];
            order.shipping = shipping;
            order.discount = discount;
            const std::string_view status = cells.has(FinancialStatus) ? cells[FinancialStatus] : "paid";
            order.status = lowerAscii(status).find("refund") != std::string::npos ? "refunded" : "paid";
            found = orderOfNumber.emplace(order.orderNumber, result.orders.size() - 1).first;
            draw(sizeof(ShopifyOrder) + kMapEntryBytes + heapBytes(order.orderNumber) + heapBytes(order.date) +
                 heapBytes(order.customer));
        }
        const auto& item = result.orders[found->second].items.emplace_back(
            ShopifyOrderItem{std::string(cells[Sku]), std::int64_t(quantity), price});
        draw(sizeof(ShopifyOrderItem) + heapBytes(item.sku));
        ++result.lines;
    }
    steps.at(text.size());
    return result;
}

}  // namespace velmora::backup
