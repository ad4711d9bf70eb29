#include "core/backup/shopify_csv.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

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

struct Columns {
    std::optional<std::size_t> orderName, date, financialStatus, customer, sku, quantity, price, discount, shipping;
};

std::optional<std::size_t> column(const std::vector<std::string>& headers, std::string_view text) {
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i].find(text) != std::string::npos) return i;
    return std::nullopt;
}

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

ShopifyCsv parseShopifyCsv(std::string_view text, std::string_view today) {
    ShopifyCsv result;
    const auto records = parseCsv(text);
    if (records.size() < 2) return result;
    std::vector<std::string> headers;
    for (const auto& header : records.front()) headers.push_back(lowerAscii(trim(header)));
    const Columns columns{column(headers, "name"),          column(headers, "created at"),
                          column(headers, "financial status"), column(headers, "customer"),
                          column(headers, "lineitem sku"),   column(headers, "lineitem quantity"),
                          column(headers, "lineitem price"), column(headers, "discount amount"),
                          column(headers, "shipping rate")};
    if (!columns.orderName || !columns.quantity) return result;

    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& record = records[r];
        const auto cell = [&](const std::optional<std::size_t>& index) -> std::string_view {
            return index && *index < record.size() ? trim(record[*index]) : std::string_view();
        };
        const auto skip = [&](std::string reason) { result.skipped.push_back({std::int64_t(r + 1), std::move(reason)}); };
        const double quantity = roundHalfUp(shopifyNumber(cell(columns.quantity)));
        if (!(quantity > 0)) continue;
        ShopifyLineRow row;
        row.price = columns.price ? shopifyNumber(cell(columns.price)) : 0;
        row.discount = columns.discount ? std::fabs(shopifyNumber(cell(columns.discount))) : 0;
        row.shipping = columns.shipping ? shopifyNumber(cell(columns.shipping)) : 0;
        if (quantity > double(MAX_IMPORT_QUANTITY)) {
            skip("数量が大きすぎます");
            continue;
        }
        if (!(std::fabs(row.price) <= MAX_IMPORT_AMOUNT) || !(row.discount <= MAX_IMPORT_AMOUNT) ||
            !(std::fabs(row.shipping) <= MAX_IMPORT_AMOUNT)) {
            skip("金額が大きすぎます");
            continue;
        }
        row.date = columns.date ? normalizeDate(cell(columns.date), today) : std::string(today);
        if (!calc::parseIsoDate(row.date)) {
            skip("日付が正しくありません");
            continue;
        }
        row.quantity = std::int64_t(quantity);
        row.orderName = cell(columns.orderName);
        row.customer = cell(columns.customer);
        row.sku = cell(columns.sku);
        row.financialStatus = columns.financialStatus ? std::string(cell(columns.financialStatus)) : "paid";
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLineRow>& rows) {
    std::vector<ShopifyOrder> orders;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& row : rows) {
        const std::string key = row.orderName.empty() ? "#IMPORT-" + row.date + "-" + row.sku : row.orderName;
        auto [found, added] = byKey.try_emplace(key, orders.size());
        if (added) {
            ShopifyOrder order;
            order.orderNumber = key.starts_with('#') ? key : "#" + key;
            order.date = row.date;
            order.customer = row.customer;
            order.shipping = row.shipping;
            order.discount = row.discount;
            order.status = lowerAscii(row.financialStatus).find("refund") != std::string::npos ? "refunded" : "paid";
            orders.push_back(std::move(order));
        }
        orders[found->second].items.push_back({row.sku, row.quantity, row.price});
    }
    return orders;
}

}  // namespace velmora::backup
