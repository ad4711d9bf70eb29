#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
class BudgetReservation;
}

namespace velmora::backup {

// Lines of the file that the import did not take as they stand, by their record numbers as a
// spreadsheet numbers its rows (the header is 1): consecutive lines listed for one reason make
// one run. `taken` tells whether the lines were imported with the reading the reason gives or
// left out.
struct ListedLines {
    std::int64_t record = 0;
    std::int64_t lastRecord = 0;
    std::string reason;
    bool taken = false;
};

// The lines listed by an import. The runs are kept up to a length a person can read through;
// the counts cover every line.
class ImportNotes {
public:
    static constexpr std::size_t kMaxRuns = 1000;

    // Lists the line for the reason: taken with the reading it gives, or left out.
    void list(std::int64_t record, std::string_view reason, bool taken);

    const std::vector<ListedLines>& runs() const { return runs_; }
    std::int64_t notedLines() const { return noted_; }
    std::int64_t leftOutLines() const { return leftOut_; }
    // Runs past the kept ones.
    std::int64_t unlistedRuns() const { return unlisted_; }

private:
    std::vector<ListedLines> runs_;
    std::vector<std::size_t> lastOfReason_;  // the latest run of each reason
    std::int64_t noted_ = 0;
    std::int64_t leftOut_ = 0;
    std::int64_t unlisted_ = 0;
    std::int64_t lastNoted_ = 0;
    std::int64_t lastLeftOut_ = 0;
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
    ImportNotes listed;
};

// Amounts and quantities beyond these are refused line by line.
inline constexpr double MAX_IMPORT_AMOUNT = 1e12;
inline constexpr std::int64_t MAX_IMPORT_QUANTITY = 1'000'000;
// Order names, SKUs and customers longer than this (in UTF-16 units, as the UI counts text) are
// refused line by line: a stored text is held several times over (its row, its index, the sync
// outbox, the data store), so one cell of a file must not grow into many times the file.
inline constexpr std::size_t MAX_IMPORT_TEXT_LENGTH = 1000;

// About the bytes a string holds beyond itself.
std::size_t heapBytes(const std::string& text);

// The text with A-Z lowered: SKUs and financial statuses compare without case.
std::string lowerAscii(std::string_view text);

// "yyyy-MM-dd" from the first place in the text where four digits, "-" or "/", one or two
// digits, "-" or "/" and one or two digits follow one another; nullopt when there is none.
std::optional<std::string> findDate(std::string_view text);

// "yyyy-MM-dd" from the first place in the text where four digits, "-" or "/", one or two
// digits, "-" or "/" and one or two digits follow one another; `today` when there is none.
std::string normalizeDate(std::string_view text, std::string_view today);

// The number of a Shopify cell: every character but digits, "." and "-" dropped, the rest read
// as a decimal; an empty cell or no valid number gives 0.
double shopifyNumber(std::string_view cell);

// A number cell as the import reads it: `value` by shopifyNumber after compatibility
// normalisation (full-width digits are digits), and whether the cell was written as a plain
// amount: digits, grouped by commas in threes or not at all, at most one decimal point, a minus
// in front and currency signs before or after. An empty cell is plain and 0.
struct CellNumber {
    double value = 0;
    bool plain = true;
};
CellNumber readNumberCell(std::string_view cell);

// Called now and then while a file is read, with the bytes read so far.
using ReadProgress = std::function<void(std::size_t read)>;

// The orders of a Shopify order export, read straight from the text without keeping its records.
// Columns are found by their headers (trimmed, lower-cased, the first header containing the
// column's text; when none contains "shipping rate" the column headed exactly "shipping" gives the
// shipping, and when none contains "customer" the one headed "billing name" the customer). Lines
// whose quantity rounds to 0 or less, holds a number beyond the bounds, a text beyond its length
// or a date that is no calendar day are left out and listed. Lines read with a fallback are taken and listed: a date
// not found (today's), a number cell not written as a plain amount, more cells than the header,
// a quote left open to the end of the text; the missing created-at column is listed once, on
// the header. Numbers and dates are read after compatibility normalisation. A line's order is its number: the
// order name with "#" put in front when it has none, or for a line without a name
// "#IMPORT-<date>-<sku>"; an order takes its date, customer, amounts and status ("refunded" when
// its financial status contains "refund") from its first line, and each of its lines becomes an
// item. `today` (UTC) dates lines without a created-at column or date.
// The orders held are drawn from `memory` as they are made (an estimate of their bytes).
ShopifyCsv parseShopifyCsv(std::string_view text, std::string_view today, const ReadProgress& progress = {},
                           BudgetReservation* memory = nullptr);

}  // namespace velmora::backup
