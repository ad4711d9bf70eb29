/*
 * Turns sales lines, expense rows and product rows into CSV text. Each export function pairs a
 * fixed header row with a lambda that lists one record's values as CsvValue. csvText joins the
 * rows, toCsvRow joins a row's fields with commas, and escapeCsvField turns each value into field
 * text, handing texts to escapeText.
 */
#include "core/reports/csv_writer.h"

#include "common/utf8.h"

namespace velmora::reports {

namespace {

std::string escapeText(const std::string& raw) {
    // The text is made valid first, so the formula check and the quoting test both look at the
    // text that is actually written.
    std::string text = toValidUtf8(raw);
    if (!text.empty() &&
        (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' || text[0] == '\r')) {
        // The apostrophe goes in before the quoting test, so it ends up inside the quotes: -5,0 is
        // written as "'-5,0".
        text.insert(text.begin(), '\'');
    }
    // A text with none of these characters goes out bare, and so does a prefixed one such as '=A1.
    if (text.find_first_of("\",\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // Each double quote is doubled inside the surrounding quotes: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Header row first, then one row per record, without a final line end.
template <class Record, class Fields>
std::string csvText(const std::vector<CsvValue>& headers, std::span<const Record> records, Fields fields) {
    // With no records the text is the header row alone.
    std::string text = toCsvRow(headers);
    for (const auto& record : records) {
        text += '\n';
        text += toCsvRow(fields(record));
    }
    return text;
}

std::vector<CsvValue> texts(std::initializer_list<const char*> names) {
    std::vector<CsvValue> values;
    // Each name becomes a text value, so the header fields pass through the same escaping as the
    // data.
    for (const char* name : names) values.emplace_back(std::string(name));
    return values;
}

}  // namespace

ExpenseCsvRow toExpenseCsvRow(const Expense& expense) {
    // Absent category fields become an empty name and the kind "variable"; every other field is
    // taken from the expense as it is.
    return {.expenseDate = expense.expenseDate,
            .amount = expense.amount,
            .categoryName = expense.categoryName.value_or(""),
            .categoryKind = expense.categoryKind.value_or("variable"),
            .payee = expense.payee,
            .paymentMethod = expense.paymentMethod,
            .productId = expense.productId,
            .isCommon = expense.isCommon,
            .allocationMethod = expense.allocationMethod,
            .memo = expense.memo};
}

std::string escapeCsvField(const CsvValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return escapeText(*text);
    // Only the empty alternative reaches here. It gives an empty field, so an absent value still
    // keeps its place between the commas.
    return {};
}

std::string toCsvRow(const std::vector<CsvValue>& values) {
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comma goes before every field but the first, so an empty list gives an empty row and
        // n fields give n - 1 commas.
        if (i > 0) row += ',';
        row += escapeCsvField(values[i]);
    }
    return row;
}

std::string salesToCsv(std::span<const SaleLine> lines) {
    // Built on the first call and kept for the process; the lambda below must list the same
    // fourteen fields in the same order.
    static const auto headers = texts({"日付", "注文番号", "商品ID", "数量", "単価", "明細小計", "注文値引", "送料収入",
                                       "決済手数料", "販売チャネル", "支払方法", "顧客名", "ステータス", "メモ"});
    return csvText(headers, lines, [](const SaleLine& l) -> std::vector<CsvValue> {
        return {l.date,          l.orderNumber,   l.productId,      l.quantity,   l.unitPrice,
                l.lineSubtotal,  l.orderDiscount, l.shippingIncome, l.paymentFee, l.channel,
                l.paymentMethod, l.customerName,  l.status,         l.memo};
    });
}

std::string expensesToCsv(std::span<const ExpenseCsvRow> rows) {
    static const auto headers = texts({"日付", "金額", "カテゴリー", "固定/変動", "支払先", "支払方法", "関連商品ID",
                                       "共通経費", "按分方法", "メモ"});
    return csvText(headers, rows, [](const ExpenseCsvRow& e) -> std::vector<CsvValue> {
        return {e.expenseDate,
                e.amount,
                e.categoryName,
                e.categoryKind,
                e.payee,
                e.paymentMethod,
                e.productId ? CsvValue(*e.productId) : CsvValue(),
                std::string(e.isCommon ? "1" : "0"),
                e.allocationMethod,
                e.memo};
    });
}

std::string productsToCsv(std::span<const ProductCsvRow> rows) {
    static const auto headers =
        texts({"商品ID", "SKU", "商品名", "カテゴリー", "サイズ", "カラー", "販売価格", "1個あたり原価", "メモ"});
    return csvText(headers, rows, [](const ProductCsvRow& p) -> std::vector<CsvValue> {
        return {p.productId, p.sku, p.name, p.category, p.size, p.color, p.price, p.unitCost, p.memo};
    });
}

}  // namespace velmora::reports
