/*
 * Checks the CSV reader in two ways: through readCsvRecords, which collects every field of every
 * record, and by calling nextRecord and nextField directly. The table cases fix the dialect.
 * Quotes are doubled inside quoted fields, records end at CRLF, lone CR or LF, fields are not
 * trimmed, and a quote inside an unquoted field is an ordinary character. The two direct tests
 * show that fields left unread are still passed over, and that recordNumber counts records the
 * reader drops.
 */
#include "core/backup/csv_reader.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/backup/csv_records.h"

using velmora::backup::CsvField;
using velmora::backup::CsvReader;
using velmora::backup::testing::readCsvRecords;
using CsvRecord = std::vector<std::string>;

namespace {

struct CsvCase {
    const char* name;
    std::string text;
    std::vector<CsvRecord> records;
};

class CsvReaderTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReaderTest, ReadsRecords) { EXPECT_EQ(readCsvRecords(GetParam().text), GetParam().records); }

// Across the cases a record disappears only when all of its fields are empty: "\n", ",,," and two
// empty quoted fields give nothing, while "a," keeps its trailing empty field. A quote that never
// closes turns back into a character, so "a,\"b\nc,d" yields {"a", "\"b"} and then {"c", "d"}.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderTest,
    ::testing::Values(
        CsvCase{"Plain", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        CsvCase{"QuotedCommaQuoteAndLineBreak",
                "x,\"one, \"\"two\"\"\nthree\",y\nnext,row\n",
                {{"x", "one, \"two\"\nthree", "y"}, {"next", "row"}}},
        CsvCase{"CrlfLoneCrEmptyLineAndBareCommas", "a\r\nb\rc\n\n,,,\nd\r\n", {{"a"}, {"b"}, {"c"}, {"d"}}},
        CsvCase{
            "ByteOrderMarkIsAnOrdinaryCharacter", "\xEF\xBB\xBFName,x\n1,2", {{"\xEF\xBB\xBFName", "x"}, {"1", "2"}}},
        CsvCase{"FieldsAreNotTrimmedAndMayDiffer", " a , b\nc", {{" a ", " b"}, {"c"}}},
        CsvCase{"QuoteInsideAnUnquotedFieldIsACharacter",
                "12\" LP,ab\"c,d\"e\nx,1",
                {{"12\" LP", "ab\"c", "d\"e"}, {"x", "1"}}},
        CsvCase{"TextAfterAClosingQuoteContinuesTheField", "\"a,b\"c\"d,e\",f", {{"a,bcd,e", "f"}}},
        CsvCase{"QuoteOpenToTheEndIsACharacter", "a,\"b\nc,d", {{"a", "\"b"}, {"c", "d"}}},
        CsvCase{"LoneQuoteAtTheEnd", "a,\"", {{"a", "\""}}},
        CsvCase{"EmptyQuotedFieldsOnlyAreAnEmptyRecord", "\"\",\"\"\nz", {{"z"}}}, CsvCase{"EmptyText", "", {}},
        CsvCase{"EmptyQuotedFieldBesideContent", "\"\",x\n,\"\"\"\"\n", {{"", "x"}, {"", "\""}}},
        CsvCase{"TrailingCommaEndsWithAnEmptyField", "a,\r\n,b,", {{"a", ""}, {"", "b", ""}}},
        CsvCase{"JapaneseText", "商品,数量\n帽子,2", {{"商品", "数量"}, {"帽子", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text holds four records: one with a quoted line break, an empty line, a line of commas, and
// b,c. Only "a" and "b" come back, so the unread "x\ny" and z were skipped without starting a
// record of their own.
TEST(CsvReader, PassesOverTheUnreadRestOfARecord) {
    // Only the first field of each record is read; a quoted line break in the rest must not
    // start a record, and position() follows the records.
    const std::string text = "a,\"x\ny\",z\r\n\n,,\nb,c\n";
    CsvReader reader(text);
    CsvField field;
    std::string buffer;
    std::vector<std::string> firsts;
    while (reader.nextRecord()) {
        ASSERT_TRUE(reader.nextField(field));
        firsts.emplace_back(field.text(buffer));
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(reader.nextField(field));
    EXPECT_EQ(reader.position(), text.size());
}

// Traced: h is record 1. The empty line (2) and ",," (3) are counted but not returned. The quoted
// "a\nb" stays inside record 4. In record 5 the open quote becomes a character, so the comma after
// it still splits "\"open" from y.
TEST(CsvReader, NumbersRecordsAsASpreadsheetDoesAndMarksAQuoteOpenToTheEnd) {
    // Empty records count; a quoted line break does not start one; the open quote of record 5
    // is a character, and the records after it are read.
    const std::string text = "h\n\n,,\n\"a\nb\",c\r\nx,\"open,y\nz\n";
    CsvReader reader(text);
    CsvField field;
    std::string buffer;
    std::vector<std::tuple<std::int64_t, std::string, bool>> records;
    while (reader.nextRecord()) {
        std::string fields;
        while (reader.nextField(field)) fields += std::string(field.text(buffer)) + "|";
        records.emplace_back(reader.recordNumber(), fields, reader.unclosedQuote());
    }
    EXPECT_EQ(records, (std::vector<std::tuple<std::int64_t, std::string, bool>>{
                           {1, "h|", false}, {4, "a\nb|c|", false}, {5, "x|\"open|y|", true}, {6, "z|", false}}));
}

}  // namespace
