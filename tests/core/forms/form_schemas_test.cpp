/*
 * Tests each field rule of the settings, product, batch and expense sets at its bounds. One table
 * holds records that must fail with exact messages and give a null record. Another holds records
 * right on the bounds that must pass unchanged. Further tests check that fields outside a set are
 * dropped and that failures follow the set's field order. Every case is a valid record with one or
 * two fields changed through with(), so any extra failure shows up in the vector comparison.
 */
#include "core/forms/form_schemas.h"

#include <gtest/gtest.h>

#include "core/forms/form_records.h"

namespace {

using namespace forms_test;
using velmora::forms::checkRecord;
using velmora::forms::FormSchema;

// Shows that lengths count these units, not bytes or code points. Forty of these are 80 and pass
// an 80 limit; 41 are 82 and fail it.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // outside the BMP: two UTF-16 units

// The set to check, the input record, and every expected (path, message) pair in reporting order.
struct RejectCase {
    const char* name;
    const FormSchema& schema;
    json record;
    std::vector<PathMessage> expected;
};

// Each row breaks one rule one step past its bound and expects that rule's message alone. Examples
// are 81 "a" for an 80-character name and 366 for a 365-day retention. Rules with a custom
// message, such as an empty name, a price below 0 or a quantity below 1, show that text instead of
// the generic one.
TEST(FormSchemas, EachRuleFailsWithItsMessage) {
    const auto& settings = velmora::forms::settingsSchema();
    const auto& product = velmora::forms::productSchema();
    const auto& batch = velmora::forms::batchSchema();
    const auto& expense = velmora::forms::expenseSchema();
    const std::string a = "a";
    // Enum matching is exact, so "Dark" fails just as "blue" does, and the message quotes the
    // received value. A fraction that lies in range, such as 4.5 for the month, fails only the
    // integer rule, while 0.5 for amount fails both the integer rule and the minimum. Ratios are
    // checked one key at a time and reported under allocationRatios plus that key, so keys 222 and
    // 333 fail while 111 passes.
    const RejectCase cases[] = {
        {"company name empty",
         settings,
         with(validSettings(), "companyName", ""),
         {{{"companyName"}, "会社名・ブランド名を入力してください"}}},
        {"company name 81",
         settings,
         with(validSettings(), "companyName", repeat(a, 81)),
         {{{"companyName"}, "String must contain at most 80 character(s)"}}},
        {"company name 41 emoji",
         settings,
         with(validSettings(), "companyName", repeat(kEmoji, 41)),
         {{{"companyName"}, "String must contain at most 80 character(s)"}}},
        {"currency 2",
         settings,
         with(validSettings(), "currency", "JP"),
         {{{"currency"}, "String must contain at least 3 character(s)"}}},
        {"currency 9",
         settings,
         with(validSettings(), "currency", "JPYJPYJPY"),
         {{{"currency"}, "String must contain at most 8 character(s)"}}},
        {"fiscal month fraction",
         settings,
         with(validSettings(), "fiscalStartMonth", 4.5),
         {{{"fiscalStartMonth"}, "Expected integer, received float"}}},
        {"fiscal month 0",
         settings,
         with(validSettings(), "fiscalStartMonth", 0),
         {{{"fiscalStartMonth"}, "Number must be greater than or equal to 1"}}},
        {"fiscal month 13",
         settings,
         with(validSettings(), "fiscalStartMonth", 13),
         {{{"fiscalStartMonth"}, "Number must be less than or equal to 12"}}},
        {"logo path 1025",
         settings,
         with(validSettings(), "logoPath", repeat(a, 1025)),
         {{{"logoPath"}, "String must contain at most 1024 character(s)"}}},
        {"theme unknown",
         settings,
         with(validSettings(), "themeMode", "blue"),
         {{{"themeMode"}, "Invalid enum value. Expected 'light' | 'dark' | 'system', received 'blue'"}}},
        {"theme upper case",
         settings,
         with(validSettings(), "themeMode", "Dark"),
         {{{"themeMode"}, "Invalid enum value. Expected 'light' | 'dark' | 'system', received 'Dark'"}}},
        {"schedule unknown",
         settings,
         with(validSettings(), "backupSchedule", "hourly"),
         {{{"backupSchedule"}, "Invalid enum value. Expected 'none' | 'daily' | 'weekly', received 'hourly'"}}},
        {"retention 0",
         settings,
         with(validSettings(), "backupRetention", 0),
         {{{"backupRetention"}, "Number must be greater than or equal to 1"}}},
        {"retention 366",
         settings,
         with(validSettings(), "backupRetention", 366),
         {{{"backupRetention"}, "Number must be less than or equal to 365"}}},

        {"product code 51",
         product,
         with(validProduct(), "productId", repeat(a, 51)),
         {{{"productId"}, "String must contain at most 50 character(s)"}}},
        {"sku 51",
         product,
         with(validProduct(), "sku", repeat(a, 51)),
         {{{"sku"}, "String must contain at most 50 character(s)"}}},
        {"name empty", product, with(validProduct(), "name", ""), {{{"name"}, "商品名は必須です"}}},
        {"name 121",
         product,
         with(validProduct(), "name", repeat(a, 121)),
         {{{"name"}, "String must contain at most 120 character(s)"}}},
        {"category 61",
         product,
         with(validProduct(), "category", repeat(a, 61)),
         {{{"category"}, "String must contain at most 60 character(s)"}}},
        {"variation 61",
         product,
         with(validProduct(), "variation", repeat(a, 61)),
         {{{"variation"}, "String must contain at most 60 character(s)"}}},
        {"size 31",
         product,
         with(validProduct(), "size", repeat(a, 31)),
         {{{"size"}, "String must contain at most 30 character(s)"}}},
        {"color 31",
         product,
         with(validProduct(), "color", repeat(a, 31)),
         {{{"color"}, "String must contain at most 30 character(s)"}}},
        {"price fraction",
         product,
         with(validProduct(), "price", 1200.5),
         {{{"price"}, "Expected integer, received float"}}},
        {"price -1", product, with(validProduct(), "price", -1), {{{"price"}, "販売価格は0以上で入力してください"}}},
        {"product memo 2001",
         product,
         with(validProduct(), "memo", repeat(a, 2001)),
         {{{"memo"}, "String must contain at most 2000 character(s)"}}},
        {"cost method unknown",
         product,
         with(validProduct(), "costMethod", "fifo"),
         {{{"costMethod"}, "Invalid enum value. Expected 'per_unit' | 'weighted' | 'both', received 'fifo'"}}},
        {"initial cost -1",
         product,
         with(validProduct(), "breakEvenInitialCost", -1),
         {{{"breakEvenInitialCost"}, "Number must be greater than or equal to 0"}}},
        {"initial cost fraction",
         product,
         with(validProduct(), "breakEvenInitialCost", 0.25),
         {{{"breakEvenInitialCost"}, "Expected integer, received float"}}},

        {"lot name empty", batch, with(validBatch(), "batchName", ""), {{{"batchName"}, "ロット名は必須です"}}},
        {"lot name 61",
         batch,
         with(validBatch(), "batchName", repeat(a, 61)),
         {{{"batchName"}, "String must contain at most 60 character(s)"}}},
        {"lot quantity 0", batch, with(validBatch(), "quantity", 0), {{{"quantity"}, "数量は1以上で入力してください"}}},
        {"lot quantity fraction",
         batch,
         with(validBatch(), "quantity", 2.5),
         {{{"quantity"}, "Expected integer, received float"}}},
        {"lot note 1001",
         batch,
         with(validBatch(), "note", repeat(a, 1001)),
         {{{"note"}, "String must contain at most 1000 character(s)"}}},

        {"expense date empty", expense, with(validExpense(), "expenseDate", ""), {{{"expenseDate"}, "日付は必須です"}}},
        {"amount 0", expense, with(validExpense(), "amount", 0), {{{"amount"}, "金額は1以上で入力してください"}}},
        {"amount 0.5 fails both rules",
         expense,
         with(validExpense(), "amount", 0.5),
         {{{"amount"}, "Expected integer, received float"}, {{"amount"}, "金額は1以上で入力してください"}}},
        {"category 0",
         expense,
         with(validExpense(), "categoryId", 0),
         {{{"categoryId"}, "カテゴリーを選択してください"}}},
        {"category fraction",
         expense,
         with(validExpense(), "categoryId", 2.5),
         {{{"categoryId"}, "Expected integer, received float"}}},
        {"payee 121",
         expense,
         with(validExpense(), "payee", repeat(a, 121)),
         {{{"payee"}, "String must contain at most 120 character(s)"}}},
        {"payment method 61",
         expense,
         with(validExpense(), "paymentMethod", repeat(a, 61)),
         {{{"paymentMethod"}, "String must contain at most 60 character(s)"}}},
        {"related product 0",
         expense,
         with(validExpense(), "productId", 0),
         {{{"productId"}, "Number must be greater than 0"}}},
        {"related product fraction",
         expense,
         with(validExpense(), "productId", 1.5),
         {{{"productId"}, "Expected integer, received float"}}},
        {"lot -3", expense, with(validExpense(), "batchId", -3), {{{"batchId"}, "Number must be greater than 0"}}},
        {"allocation method unknown",
         expense,
         with(validExpense(), "allocationMethod", "equal"),
         {{{"allocationMethod"},
           "Invalid enum value. Expected 'revenue' | 'quantity' | 'manual' | 'none', received "
           "'equal'"}}},
        {"ratio 101 on a revenue-shared expense that is not common",
         expense,
         with(validExpense(), "allocationRatios", {{"1001", 101}}),
         {{{"allocationRatios", "1001"}, "Number must be less than or equal to 100"}}},
        {"ratio -1",
         expense,
         with(validExpense(), "allocationRatios", {{"1001", -1}}),
         {{{"allocationRatios", "1001"}, "Number must be greater than or equal to 0"}}},
        {"ratio fraction",
         expense,
         with(validExpense(), "allocationRatios", {{"1001", 12.5}}),
         {{{"allocationRatios", "1001"}, "Expected integer, received float"}}},
        {"ratios reported by key",
         expense,
         with(validExpense(), "allocationRatios", {{"111", 50}, {"222", 101}, {"333", -5}}),
         {{{"allocationRatios", "222"}, "Number must be less than or equal to 100"},
          {{"allocationRatios", "333"}, "Number must be greater than or equal to 0"}}},
        {"expense memo 2001",
         expense,
         with(validExpense(), "memo", repeat(a, 2001)),
         {{{"memo"}, "String must contain at most 2000 character(s)"}}},
    };
    // In each reject case, ok() is false and the record is null, so a failed check hands back no
    // partial record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = checkRecord(c.schema, c.record);
        EXPECT_FALSE(check.ok());
        EXPECT_TRUE(check.record.is_null());
        EXPECT_EQ(failuresOf(check), c.expected);
    }
}

// Like RejectCase without expected failures, since a passing record must check with none.
struct AcceptCase {
    const char* name;
    const FormSchema& schema;
    json record;
};

// Each row sits exactly on a bound or uses an allowed value, which shows the limits are inclusive:
// 80 characters, months 1 and 12, retention 1 and 365, price 0, quantity 1, and ratios 0 and 100.
TEST(FormSchemas, ValuesAtTheBoundsPass) {
    const auto& settings = velmora::forms::settingsSchema();
    const auto& product = velmora::forms::productSchema();
    const auto& batch = velmora::forms::batchSchema();
    const auto& expense = velmora::forms::expenseSchema();
    // 12.0 passes as an integer, so the whole-number rule looks at the value, not at whether the
    // JSON held a float. Eighty "会" pass although they take 240 bytes, because length is not
    // counted in bytes. Date fields accept any text, and no rule compares the end date with the
    // start, as the reversed sale dates show.
    const AcceptCase cases[] = {
        {"company name 80", settings, with(validSettings(), "companyName", repeat("a", 80))},
        {"company name 80 Japanese", settings, with(validSettings(), "companyName", repeat("会", 80))},
        {"company name 40 emoji", settings, with(validSettings(), "companyName", repeat(kEmoji, 40))},
        {"company name 1", settings, with(validSettings(), "companyName", "V")},
        {"currency 8", settings, with(validSettings(), "currency", "JPYJPYJP")},
        {"fiscal month 1", settings, with(validSettings(), "fiscalStartMonth", 1)},
        {"fiscal month 12", settings, with(validSettings(), "fiscalStartMonth", 12)},
        {"fiscal month 12.0", settings, with(validSettings(), "fiscalStartMonth", 12.0)},
        {"logo path 1024", settings, with(validSettings(), "logoPath", repeat("a", 1024))},
        {"theme dark", settings, with(validSettings(), "themeMode", "dark")},
        {"schedule weekly", settings, with(validSettings(), "backupSchedule", "weekly")},
        {"retention 1", settings, with(validSettings(), "backupRetention", 1)},
        {"retention 365", settings, with(validSettings(), "backupRetention", 365)},
        {"setup not complete", settings, with(validSettings(), "setupComplete", false)},
        {"name 120", product, with(validProduct(), "name", repeat("a", 120))},
        {"price 0", product, with(validProduct(), "price", 0)},
        {"sale start any text", product, with(validProduct(), "saleStartDate", "いつか")},
        {"sale end before start", product,
         with(with(validProduct(), "saleStartDate", "2024-12-31"), "saleEndDate", "2024-01-01")},
        {"cost method both", product, with(validProduct(), "costMethod", "both")},
        {"initial cost 0", product, with(validProduct(), "breakEvenInitialCost", 0)},
        {"lot quantity 1", batch, with(validBatch(), "quantity", 1)},
        {"lot name 60", batch, with(validBatch(), "batchName", repeat("a", 60))},
        {"lot note 1000", batch, with(validBatch(), "note", repeat("a", 1000))},
        {"expense date any text", expense, with(validExpense(), "expenseDate", "x")},
        {"amount 1", expense, with(validExpense(), "amount", 1)},
        {"category 1", expense, with(validExpense(), "categoryId", 1)},
        {"related product and lot", expense, with(with(validExpense(), "productId", 5), "batchId", 7)},
        {"ratios 0 and 100", expense, with(validExpense(), "allocationRatios", {{"1001", 0}, {"1002", 100}})},
        {"allocation none", expense, with(validExpense(), "allocationMethod", "none")},
    };
    // Comparing against an empty vector makes gtest print every unexpected failure if one appears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = checkRecord(c.schema, c.record);
        EXPECT_EQ(failuresOf(check), std::vector<PathMessage>{});
        // The returned record equals the input, so nothing is trimmed or converted; the valid
        // product's memo keeps its leading and trailing spaces.
        EXPECT_EQ(check.record, c.record);
    }
}

// Fields outside a set (imagePath, isActive, receiptPath, costItems) cause no failure and are left
// out of the returned record, which then equals the valid record alone.
TEST(FormSchemas, SuccessHoldsOnlyTheSetsFields) {
    const auto product =
        checkRecord(velmora::forms::productSchema(),
                    with(with(validProduct(), "imagePath", "/config/images/product-1.png"), "isActive", true));
    ASSERT_TRUE(product.ok());
    EXPECT_EQ(product.record, validProduct());

    const auto expense =
        checkRecord(velmora::forms::expenseSchema(), with(validExpense(), "receiptPath", "/config/receipts/r.pdf"));
    ASSERT_TRUE(expense.ok());
    EXPECT_EQ(expense.record, validExpense());

    const auto batch =
        checkRecord(velmora::forms::batchSchema(), with(validBatch(), "costItems", json::array({{{"label", "生地"}}})));
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(batch.record, validBatch());
}

// Order matters because callers show the first failure; requireValidRecord's what() is that first
// message.
TEST(FormSchemas, FailuresFollowTheFieldOrder) {
    // The amount comes before the category, so its message is the one the dialog shows.
    json expense = with(with(validExpense(), "amount", 0), "categoryId", 0);
    auto check = checkRecord(velmora::forms::expenseSchema(), expense);
    EXPECT_EQ(failuresOf(check), (std::vector<PathMessage>{{{"amount"}, "金額は1以上で入力してください"},
                                                           {{"categoryId"}, "カテゴリーを選択してください"}}));

    // Every field is checked, whatever failed before it; the order is the set's, not the record's.
    const json settings = {{"setupComplete", "yes"}, {"backupRetention", 0}, {"backupSchedule", "x"},
                           {"themeMode", "x"},       {"logoPath", 1},        {"fiscalStartMonth", 13},
                           {"currency", ""},         {"companyName", ""}};
    // nlohmann::json keeps object keys sorted, so walking this record would start at
    // backupRetention. Getting companyName first shows the check walks the set's own field list.
    check = checkRecord(velmora::forms::settingsSchema(), settings);
    std::vector<std::string> paths;
    // path.front() is enough here because each failure is on a top-level field and each field
    // fails once. For example, currency "" fails only its minimum of 3, and logoPath 1 fails only
    // its kind.
    for (const auto& failure : check.failures) paths.push_back(failure.path.front());
    EXPECT_EQ(paths, (std::vector<std::string>{"companyName", "currency", "fiscalStartMonth", "logoPath", "themeMode",
                                               "backupSchedule", "backupRetention", "setupComplete"}));
}

}  // namespace
