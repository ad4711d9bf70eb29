/*
 * Checks the CSV writers field by field and file by file. escapeCsvField quotes a field holding a
 * comma, a quote, a line break or a carriage return, doubling any inner quotes. It puts an
 * apostrophe before text starting with =, +, -, @, tab or carriage return, while integers pass
 * unchanged. Whole files go through both an independent reader and the program's own reader, which
 * must agree, to check the header, BOM, final newline and each field.
 */
#include "core/reports/csv_writer.h"

#include <gtest/gtest.h>

#include "core/backup/csv_records.h"
#include "export_files.h"

// Records are written with designated initialisers naming only the members a case is about; the
// others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora::reports {
namespace {

using nlohmann::json;

// Copies the text byte for byte, so UTF-8 and control characters reach the reader unchanged.
platform::Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The file as an independent reader (Python's csv module) reads it; the program's own CSV reader,
// which the import uses, must read the same records.
json readCsv(const std::string& text) {
    // Writes the text to a temporary file and runs the independent reader on it; the result holds
    // the rows plus the bom and finalNewline flags.
    json read = testing::readExport("csv", bytesOf(text));
    // The program's own reader must yield exactly the independent reader's rows; on a mismatch the
    // whole text is printed.
    EXPECT_EQ(json(backup::testing::readCsvRecords(text)), read["rows"]) << text;
    return read;
}

// One escaping case: a value, which may be text, an integer or empty, and the field expected for
// it.
struct FieldCase {
    CsvValue value;
    std::string field;
};

TEST(EscapeCsvField, QuotesWhatWouldBreakTheRowAndDefusesFormulas) {
    // When formula-like text also holds a comma or carriage return, the apostrophe goes inside the
    // quotes, so =1,2 becomes "'=1,2". A sign in the middle, as in a=b, is left alone and the
    // invalid byte is replaced. The integer -5 is written bare while the text -5 gets the prefix.
    const FieldCase cases[] = {
        {std::string("plain"), "plain"},
        {std::string("a,b"), "\"a,b\""},
        {std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
        {std::string("line\nbreak"), "\"line\nbreak\""},
        {std::string("=SUM(A1:A9)"), "'=SUM(A1:A9)"},
        {std::string("+81 3"), "'+81 3"},
        {std::string("-5"), "'-5"},
        {std::string("@cmd"), "'@cmd"},
        {std::string("\tx"), "'\tx"},
        {std::string("\rx"), "\"'\rx\""},
        {std::string("=1,2"), "\"'=1,2\""},
        {std::string("a=b"), "a=b"},
        {std::string("bad \xFF byte"), "bad \xEF\xBF\xBD byte"},
        {std::int64_t{-5}, "-5"},  // numbers stay numbers
        {std::int64_t{1234567}, "1234567"},
        {std::monostate{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeCsvField(c.value), c.field) << c.field;
    // Fields join with commas and no line end; the empty value leaves nothing between two commas,
    // and the comma inside b,c forces quotes.
    EXPECT_EQ(toCsvRow({std::string("a"), std::int64_t{1}, std::monostate{}, std::string("b,c")}), "a,1,,\"b,c\"");
}

TEST(CsvWriters, AnEmptyListIsTheHeaderRowAloneWithoutALineEnd) {
    // Each writer emits its header even with no records, so an empty export still names its
    // columns.
    EXPECT_EQ(productsToCsv({}), "商品ID,SKU,商品名,カテゴリー,サイズ,カラー,販売価格,1個あたり原価,メモ");
    EXPECT_EQ(expensesToCsv({}), "日付,金額,カテゴリー,固定/変動,支払先,支払方法,関連商品ID,共通経費,按分方法,メモ");
    EXPECT_EQ(salesToCsv({}),
              "日付,注文番号,商品ID,数量,単価,明細小計,注文値引,送料収入,決済手数料,販売チャネル,支払方法,顧客名,"
              "ステータス,メモ");
}

TEST(CsvWriters, SalesLinesComeBackThroughACsvReaderFieldForField) {
    SaleLine line{.id = 1,
                  .orderId = 2,
                  .orderNumber = "=HYPERLINK(\"x\")",
                  .date = "2026-03-04",
                  .productId = 17,
                  .quantity = 3,
                  .unitPrice = 1200,
                  .lineSubtotal = 3600,
                  .orderDiscount = 100,
                  .shippingIncome = 500,
                  .paymentFee = 90,
                  .channel = "Shopify",
                  .paymentMethod = "card",
                  .customerName = "山田, 太郎",
                  .status = "paid",
                  .memo = "二行の\nメモ \"引用\""};
    // The second line repeats the first but blanks the memo and starts the customer name with @,
    // to check an empty last field and a prefixed name in one file.
    SaleLine second = line;
    second.memo = "";
    second.customerName = "@someone";
    const std::vector<SaleLine> lines{line, second};

    // The header and two lines make three rows. Neither id nor orderId is written, so each row
    // starts with the date. The order number comes back with its apostrophe, and the comma, line
    // break and quotes inside fields survive the round trip.
    const json read = readCsv(salesToCsv(lines));
    EXPECT_FALSE(read["bom"]);
    EXPECT_FALSE(read["finalNewline"]);
    ASSERT_EQ(read["rows"].size(), 3u);
    EXPECT_EQ(read["rows"][1], json({"2026-03-04", "'=HYPERLINK(\"x\")", "17", "3", "1200", "3600", "100", "500", "90",
                                     "Shopify", "card", "山田, 太郎", "paid", "二行の\nメモ \"引用\""}));
    // Column 11 is the customer name and column 13 the memo.
    EXPECT_EQ(read["rows"][2][11], "'@someone");
    EXPECT_EQ(read["rows"][2][13], "");
}

TEST(CsvWriters, ExpensesWithoutCategoryOrProductAndProductsRoundTrip) {
    // With no category or product, the category is written empty and the kind as variable.
    // isCommon is written as 1, and the payee starting with - gets an apostrophe.
    Expense expense{.id = 1,
                    .expenseDate = "2026-01-31",
                    .amount = 5000,
                    .payee = "-Amazon",
                    .isCommon = true,
                    .allocationMethod = "revenue",
                    .memo = "備品"};
    // This copy adds a product, a category and a fixed kind and clears isCommon, which is then
    // written as 0.
    Expense tied = expense;
    tied.productId = 42;
    tied.isCommon = false;
    tied.categoryName = "広告";
    tied.categoryKind = "fixed";
    const std::vector<ExpenseCsvRow> rows{toExpenseCsvRow(expense), toExpenseCsvRow(tied)};
    const json expenses = readCsv(expensesToCsv(rows));
    ASSERT_EQ(expenses["rows"].size(), 3u);
    EXPECT_EQ(expenses["rows"][1],
              json({"2026-01-31", "5000", "", "variable", "'-Amazon", "", "", "1", "revenue", "備品"}));
    EXPECT_EQ(expenses["rows"][2],
              json({"2026-01-31", "5000", "広告", "fixed", "'-Amazon", "", "42", "0", "revenue", "備品"}));

    // The comma in the SKU forces quotes on the way out, but it is read back as one field; prices
    // come back as text.
    const std::vector<ProductCsvRow> products{{"P-001", "SKU,1", "Tシャツ", "衣類", "M", "白", 3000, 1234, ""}};
    const json read = readCsv(productsToCsv(products));
    ASSERT_EQ(read["rows"].size(), 2u);
    EXPECT_EQ(read["rows"][1], json({"P-001", "SKU,1", "Tシャツ", "衣類", "M", "白", "3000", "1234", ""}));
}

}  // namespace
}  // namespace velmora::reports
