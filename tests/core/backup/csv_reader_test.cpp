#include "core/backup/csv_reader.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReaderTest,
    ::testing::Values(
        CsvCase{"Plain", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        CsvCase{"QuotedCommaQuoteAndLineBreak",
                "x,\"one, \"\"two\"\"\nthree\",y\nnext,row\n",
                {{"x", "one, \"two\"\nthree", "y"}, {"next", "row"}}},
        CsvCase{"CrlfLoneCrEmptyLineAndBareCommas", "a\r\nb\rc\n\n,,,\nd\r\n", {{"a"}, {"b"}, {"c"}, {"d"}}},
        CsvCase{"ByteOrderMarkIsAnOrdinaryCharacter", "\xEF\xBB\xBFName,x\n1,2", {{"\xEF\xBB\xBFName", "x"}, {"1", "2"}}},
        CsvCase{"FieldsAreNotTrimmedAndMayDiffer", " a , b\nc", {{" a ", " b"}, {"c"}}},
        CsvCase{"QuoteInsideAFieldStartsQuoting", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
        CsvCase{"UnclosedQuoteTakesTheRest", "a,\"b\nc,d", {{"a", "b\nc,d"}}},
        CsvCase{"LoneQuoteAtTheEnd", "a,\"", {{"a", ""}}},
        CsvCase{"EmptyQuotedFieldsOnlyAreAnEmptyRecord", "\"\",\"\"\nz", {{"z"}}},
        CsvCase{"EmptyText", "", {}},
        CsvCase{"EmptyQuotedFieldBesideContent", "\"\",x\n,\"\"\"\"\n", {{"", "x"}, {"", "\""}}},
        CsvCase{"TrailingCommaEndsWithAnEmptyField", "a,\r\n,b,", {{"a", ""}, {"", "b", ""}}},
        CsvCase{"JapaneseText", "商品,数量\n帽子,2", {{"商品", "数量"}, {"帽子", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace
