#include "core/backup/csv_reader.h"

#include <gtest/gtest.h>

using velmora::backup::CsvRecord;
using velmora::backup::parseCsv;

namespace {

struct CsvCase {
    const char* name;
    std::string text;
    std::vector<CsvRecord> records;
};

class CsvReaderTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReaderTest, ReadsRecords) { EXPECT_EQ(parseCsv(GetParam().text), GetParam().records); }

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
        CsvCase{"JapaneseText", "商品,数量\n帽子,2", {{"商品", "数量"}, {"帽子", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
