#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class BudgetReservation;
}

namespace velmora::backup {

// A line of the file that was not taken, by its record number (the header is record 1).
struct SkippedLine {
    std::int64_t record = 0;
    std::string reason;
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

// The orders of an export file, in the order in which each first appears (a deque: adding an
// order never moves the others), and the lines left out.
struct ShopifyCsv {
    std::deque<ShopifyOrder> orders;  // empty when the file is not usable
    std::int64_t lines = 0;           // line items taken into the orders
    std::vector<SkippedLine> skipped;
};

// Amounts and quantities beyond these are refused line by line.
inline constexpr double MAX_IMPORT_AMOUNT = 1e12;
inline constexpr std::int64_t MAX_IMPORT_QUANTITY = 1'000'000;

// About the bytes a string holds beyond itself.
std::size_t heapBytes(const std::string& text);

// The text with A-Z lowered: SKUs and financial statuses compare without case.
std::string lowerAscii(std::string_view text);

// "yyyy-MM-dd" from the first place in the text where four digits, "-" or "/", one or two
// digits, "-" or "/" and one or two digits follow one another; `today` when there is none.
std::string normalizeDate(std::string_view text, std::string_view today);

// The number of a Shopify cell: every character but digits, "." and "-" dropped, the rest read
// as a decimal; an empty cell or no valid number gives 0.
double shopifyNumber(std::string_view cell);

// Called now and then while a file is read, with the bytes read so far.
using ReadProgress = std::function<void(std::size_t read)>;

// The orders of a Shopify order export, read straight from the text without keeping its records.
// Columns are found by their headers (trimmed, lower-cased, the first header containing the
// column's text; when none contains "shipping rate" the column headed exactly "shipping" gives the
// shipping, and when none contains "customer" the one headed "billing name" the customer). Lines
// whose quantity rounds to 0 or less are left out; lines with a number beyond the bounds or a
// date that is no calendar day are left out and reported. A line's order is its number: the
// order name with "#" put in front when it has none, or for a line without a name
// "#IMPORT-<date>-<sku>"; an order takes its date, customer, amounts and status ("refunded" when
// its financial status contains "refund") from its first line, and each of its lines becomes an
// item. `today` (UTC) dates lines without a created-at column or date.
// The orders held are drawn from `memory` as they are made (an estimate of their bytes).
ShopifyCsv parseShopifyCsv(std::string_view text, std::string_view today, const ReadProgress& progress = {},
                           BudgetReservation* memory = nullptr);

}  // namespace velmora::backup
