#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::backup {

// One line item of a Shopify order export.
struct ShopifyLineRow {
    std::string orderName;
    std::string date;  // yyyy-MM-dd
    std::string customer;
    std::string sku;
    std::int64_t quantity = 0;  // above 0
    double price = 0;           // the line item price as read
    double discount = 0;        // 0 or more
    double shipping = 0;
    std::string financialStatus;
};

// A line of the file that was not taken, by its record number (the header is record 1).
struct SkippedLine {
    std::int64_t record = 0;
    std::string reason;
};

struct ShopifyCsv {
    std::vector<ShopifyLineRow> rows;  // empty when the file is not usable
    std::vector<SkippedLine> skipped;
};

struct ShopifyOrderItem {
    std::string sku;
    std::int64_t quantity = 0;
    double unitPrice = 0;
};

// One order to import.
struct ShopifyOrder {
    std::string orderNumber;  // begins with "#"
    std::string date;
    std::string customer;
    double shipping = 0;
    double discount = 0;
    std::string status;  // "paid" or "refunded"
    std::vector<ShopifyOrderItem> items;
};

// Amounts and quantities beyond these are refused line by line.
inline constexpr double MAX_IMPORT_AMOUNT = 1e12;
inline constexpr std::int64_t MAX_IMPORT_QUANTITY = 1'000'000;

// The text with A-Z lowered: SKUs and financial statuses compare without case.
std::string lowerAscii(std::string_view text);

// "yyyy-MM-dd" from the first place in the text where four digits, "-" or "/", one or two
// digits, "-" or "/" and one or two digits follow one another; `today` when there is none.
std::string normalizeDate(std::string_view text, std::string_view today);

// The number of a Shopify cell: every character but digits, "." and "-" dropped, the rest read
// as a decimal; an empty cell or no valid number gives 0.
double shopifyNumber(std::string_view cell);

// The line items of a Shopify order export, by the headers that name their columns. Lines
// whose quantity rounds to 0 or less are left out; lines with a number beyond the bounds or a
// date that is no calendar day are left out and reported. `today` (UTC) dates lines without a
// created-at column or date.
ShopifyCsv parseShopifyCsv(std::string_view text, std::string_view today);

// One order per order name (or per date and SKU for lines without one), in the order of first
// appearance; each takes its date, customer, amounts and status from its first line.
std::vector<ShopifyOrder> groupShopifyOrders(const std::vector<ShopifyLineRow>& rows);

}  // namespace velmora::backup
