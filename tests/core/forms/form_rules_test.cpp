/*
 * Tests the checking engine through the four rule sets. It covers how a wrong JSON kind, a missing
 * field, a non-finite number or a non-object record is reported. It also checks that
 * requireValidRecord returns the record or throws, and what JSON text failureListText makes from a
 * failure list. Most tests run a table of cases through checkRecord and compare the flattened
 * (path, message) pairs, with SCOPED_TRACE naming the case that failed.
 */
#include "core/forms/form_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/forms/form_records.h"
#include "core/forms/form_schemas.h"

namespace {

using namespace forms_test;
using velmora::forms::checkRecord;
using velmora::forms::FormSchema;
using velmora::forms::FormValidationError;
using velmora::forms::requireValidRecord;

// NaN and infinity can't be written as JSON literals, so they are built here and stored into
// records as doubles.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The counterpart of with(): it removes a field from a copy. Absence is reported as Required,
// which is a different failure from an explicit null.
json without(json record, const std::string& field) {
    record.erase(field);
    return record;
}

// One table row: the set to check against, the input record, and the exact failures expected, in
// reporting order.
struct KindCase {
    const char* name;
    const FormSchema& schema;
    json record;
    std::vector<PathMessage> expected;
};

// Each case shows that a field of the wrong kind gives exactly one failure, and that message takes
// the place of that field's length, range or enum rules. For example, 123 for companyName gives
// only the string-kind message, with no length message after it.
TEST(FormRules, WrongKindFailsOnceAndSkipsTheFieldsRules) {
    const auto& settings = velmora::forms::settingsSchema();
    const auto& product = velmora::forms::productSchema();
    const auto& batch = velmora::forms::batchSchema();
    const auto& expense = velmora::forms::expenseSchema();
    // For code fields, the kind message names the allowed values instead of a bare type name, in
    // the form this quoted list shows.
    const std::string theme = "'light' | 'dark' | 'system'";
    const KindCase cases[] = {
        {"missing text", settings, without(validSettings(), "companyName"), {{{"companyName"}, "Required"}}},
        {"number for text",
         settings,
         with(validSettings(), "companyName", 123),
         {{{"companyName"}, "Expected string, received number"}}},
        {"null for text",
         settings,
         with(validSettings(), "companyName", nullptr),
         {{{"companyName"}, "Expected string, received null"}}},
        {"array for text",
         batch,
         with(validBatch(), "batchName", json::array()),
         {{{"batchName"}, "Expected string, received array"}}},
        {"ill-formed UTF-8 text",
         settings,
         with(validSettings(), "companyName", "VEL\xFF"),
         {{{"companyName"}, "Expected string, received invalid UTF-8"}}},
        {"text for integer",
         settings,
         with(validSettings(), "fiscalStartMonth", "4"),
         {{{"fiscalStartMonth"}, "Expected number, received string"}}},
        {"boolean for integer",
         expense,
         with(validExpense(), "amount", true),
         {{{"amount"}, "Expected number, received boolean"}}},
        {"object for integer",
         batch,
         with(validBatch(), "quantity", json::object()),
         {{{"quantity"}, "Expected number, received object"}}},
        {"missing integer", batch, without(validBatch(), "quantity"), {{{"quantity"}, "Required"}}},
        {"text for flag",
         settings,
         with(validSettings(), "setupComplete", "true"),
         {{{"setupComplete"}, "Expected boolean, received string"}}},
        {"missing flag", expense, without(validExpense(), "isCommon"), {{{"isCommon"}, "Required"}}},
        {"number for code",
         settings,
         with(validSettings(), "themeMode", 1),
         {{{"themeMode"}, "Expected " + theme + ", received number"}}},
        {"ill-formed UTF-8 code",
         settings,
         with(validSettings(), "themeMode", "dar\xC0"),
         {{{"themeMode"}, "Expected " + theme + ", received invalid UTF-8"}}},
        {"missing code", settings, without(validSettings(), "themeMode"), {{{"themeMode"}, "Required"}}},
        {"null allowed but not absence",
         product,
         without(validProduct(), "saleEndDate"),
         {{{"saleEndDate"}, "Required"}}},
        {"number for text or null",
         product,
         with(validProduct(), "saleStartDate", 20240101),
         {{{"saleStartDate"}, "Expected string, received number"}}},
        {"text for integer or null",
         expense,
         with(validExpense(), "productId", "5"),
         {{{"productId"}, "Expected number, received string"}}},
        {"array for map",
         expense,
         with(validExpense(), "allocationRatios", json::array()),
         {{{"allocationRatios"}, "Expected object, received array"}}},
        {"null for map",
         expense,
         with(validExpense(), "allocationRatios", nullptr),
         {{{"allocationRatios"}, "Expected object, received null"}}},
        {"text entry in map",
         expense,
         with(validExpense(), "allocationRatios", {{"9", "50"}}),
         {{{"allocationRatios", "9"}, "Expected number, received string"}}},
        {"ill-formed UTF-8 key in map",
         expense,
         with(validExpense(), "allocationRatios", {{"\xFE", 50}}),
         {{{"allocationRatios", "\xFE"}, "Expected string, received invalid UTF-8"}}},
    };
    // Comparing the whole vector also proves that no other field of the otherwise valid record
    // failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failuresOf(checkRecord(c.schema, c.record)), c.expected);
    }
}

// NaN is reported with its own received kind, "nan", and ends the field's checks there. Minus
// infinity on price shows that the range failure still carries the field's own custom message
// after the integer failure.
TEST(FormRules, NonFiniteNumbersFail) {
    const auto& settings = velmora::forms::settingsSchema();
    const auto& product = velmora::forms::productSchema();
    const auto& expense = velmora::forms::expenseSchema();
    const KindCase cases[] = {
        {"NaN is not a number",
         settings,
         with(validSettings(), "fiscalStartMonth", kNaN),
         {{{"fiscalStartMonth"}, "Expected number, received nan"}}},
        {"NaN in a map entry",
         expense,
         with(validExpense(), "allocationRatios", {{"9", kNaN}}),
         {{{"allocationRatios", "9"}, "Expected number, received nan"}}},
        // Infinity is a number but no whole number; the range rules still run.
        {"infinity",
         settings,
         with(validSettings(), "fiscalStartMonth", kInfinity),
         {{{"fiscalStartMonth"}, "Expected integer, received float"},
          {{"fiscalStartMonth"}, "Number must be less than or equal to 12"}}},
        {"minus infinity",
         product,
         with(validProduct(), "price", -kInfinity),
         {{{"price"}, "Expected integer, received float"}, {{"price"}, "販売価格は0以上で入力してください"}}},
        {"infinity in a map entry",
         expense,
         with(validExpense(), "allocationRatios", {{"9", kInfinity}}),
         {{{"allocationRatios", "9"}, "Expected integer, received float"},
          {{"allocationRatios", "9"}, "Number must be less than or equal to 100"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failuresOf(checkRecord(c.schema, c.record)), c.expected);
    }
}

// A record that is not an object gives a single failure with an empty path, and the returned
// record is null, so no field is looked at.
TEST(FormRules, RecordThatIsNoObjectFailsAtTheRoot) {
    const std::pair<json, std::string> cases[] = {
        {json::array(), "Expected object, received array"},
        {json(nullptr), "Expected object, received null"},
        {json("text"), "Expected object, received string"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(message);
        const auto check = checkRecord(velmora::forms::batchSchema(), input);
        EXPECT_EQ(failuresOf(check), (std::vector<PathMessage>{{{}, message}}));
        EXPECT_TRUE(check.record.is_null());
    }
}

// The unknown field imagePath is dropped, so the returned record equals the plain valid product.
// For the failing expense, what() carries the first failure's message (amount, which comes before
// categoryId), while failures() keeps the full list of two.
TEST(FormRules, RaisingFormReturnsTheCleanRecordOrThrowsTheFirstMessage) {
    const json product =
        requireValidRecord(velmora::forms::productSchema(), with(validProduct(), "imagePath", "/img.png"));
    EXPECT_EQ(product, validProduct());

    const json expense = with(with(validExpense(), "amount", 0), "categoryId", 0);
    try {
        requireValidRecord(velmora::forms::expenseSchema(), expense);
        FAIL() << "no error raised";
    } catch (const FormValidationError& error) {
        EXPECT_STREQ(error.what(), "金額は1以上で入力してください");
        EXPECT_EQ(error.failures().size(), 2u);
        EXPECT_EQ(error.failures()[1].message, "カテゴリーを選択してください");
    }
}

// Pins the exact text: two-space indent, and for each failure the code first, then its details in
// insertion order, then path and message. The case shows several things. A field can fail twice
// (0.5 is a float and also below 1). Enum options are listed in the set's order. A map entry's
// path has the key as its second element. A missing field is invalid_type with received
// "undefined".
TEST(FormRules, FailureListTextIsIndentedJsonWithCodeDetailsPathAndMessage) {
    const json expense =
        with(with(with(validExpense(), "amount", 0.5), "allocationMethod", "x"), "allocationRatios", {{"42", 101}});
    // memo is removed rather than changed, so its failure is the Required one, and it comes last
    // because memo is the set's last field.
    const auto check = checkRecord(velmora::forms::expenseSchema(), without(expense, "memo"));
    EXPECT_EQ(velmora::forms::failureListText(check.failures), R"([
  {
    "code": "invalid_type",
    "expected": "integer",
    "received": "float",
    "path": [
      "amount"
    ],
    "message": "Expected integer, received float"
  },
  {
    "code": "too_small",
    "minimum": 1,
    "type": "number",
    "inclusive": true,
    "path": [
      "amount"
    ],
    "message": "金額は1以上で入力してください"
  },
  {
    "code": "invalid_enum_value",
    "options": [
      "revenue",
      "quantity",
      "manual",
      "none"
    ],
    "received": "x",
    "path": [
      "allocationMethod"
    ],
    "message": "Invalid enum value. Expected 'revenue' | 'quantity' | 'manual' | 'none', received 'x'"
  },
  {
    "code": "too_big",
    "maximum": 100,
    "type": "number",
    "inclusive": true,
    "path": [
      "allocationRatios",
      "42"
    ],
    "message": "Number must be less than or equal to 100"
  },
  {
    "code": "invalid_type",
    "expected": "string",
    "received": "undefined",
    "path": [
      "memo"
    ],
    "message": "Required"
  }
])");
}

// failureListText must still give parseable JSON when a map key is not valid UTF-8. The key comes
// back with its bad byte replaced, while the "a" before it is kept.
TEST(FormRules, FailureListTextSurvivesAnIllFormedKey) {
    const auto check =
        checkRecord(velmora::forms::expenseSchema(), with(validExpense(), "allocationRatios", {{"a\xFF", 1}}));
    const json list = json::parse(velmora::forms::failureListText(check.failures));
    EXPECT_EQ(list.at(0).at("path"), json({"allocationRatios", "a\xEF\xBF\xBD"}));
}

// categoryId must be greater than 0, so a value of 0 fails with minimum 0 and inclusive false in
// its details. This differs from amount's inclusive minimum of 1 shown in the list text.
TEST(FormRules, GreaterThanBoundIsExclusiveInItsDetails) {
    const auto check = checkRecord(velmora::forms::expenseSchema(), with(validExpense(), "categoryId", 0));
    ASSERT_EQ(check.failures.size(), 1u);
    EXPECT_EQ(check.failures[0].code, "too_small");
    EXPECT_EQ(check.failures[0].details,
              nlohmann::ordered_json({{"minimum", 0}, {"type", "number"}, {"inclusive", false}}));
}

}  // namespace
