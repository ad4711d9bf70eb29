/*
 * Checks the readers that turn one database cell, built here from a JSON value through db::cellOf,
 * into a number, an integer, text, a flag, a reference id or a map of allocation ratios. Several
 * readers take a fallback as their last argument, and the cases pin down which inputs are read and
 * which fall back to it.
 */
#include "core/data/value_readers.h"

#include <gtest/gtest.h>

namespace velmora::data {
namespace {

using nlohmann::json;

TEST(ValueReaders, ToNumberReadsNumbersAndDecimalTexts) {
    const struct {
        json value;
        double expected;
    } cases[] = {
        {json(42), 42},     {json(-2.5), -2.5},  {json("1200"), 1200}, {json(" 7 "), 7},    {json(""), 0},
        {json(nullptr), 0}, {json("1e3"), 1000}, {json("-0.5"), -0.5}, {json("12abc"), -1}, {json("abc"), -1},
        {json("0x10"), -1}, {json("inf"), -1},   {json("1e999"), -1},  {json(true), 1},     {json::array(), -1},
    };
    // The fallback is -1 so that a refused input can be told apart from a read one. "12abc",
    // "0x10", "inf" and the out-of-range "1e999" all give -1, while empty text and null read as 0
    // and true reads as 1.
    for (const auto& c : cases) EXPECT_EQ(toNumber(db::cellOf(c.value), -1), c.expected) << c.value.dump();
}

TEST(ValueReaders, ToIntegerKeepsStoredIntegersExactAndRoundsTheRest) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the stored integer must come
    // back exactly and not by way of a double.
    EXPECT_EQ(toInteger(db::cellOf(json(9007199254740993LL))), 9007199254740993LL);
    // 2.5 gives 3, and an integer written as text is read as well.
    EXPECT_EQ(toInteger(db::cellOf(json(2.5))), 3);
    EXPECT_EQ(toInteger(db::cellOf(json("41"))), 41);
    // "1e30" parses as a number but cannot fit an int64, so the fallback 7 comes back, just as it
    // does for unreadable text.
    EXPECT_EQ(toInteger(db::cellOf(json("1e30")), 7), 7) << "beyond 64 bits";
    EXPECT_EQ(toInteger(db::cellOf(json("x")), 7), 7);
}

TEST(ValueReaders, TextFlagAndReferenceReaders) {
    EXPECT_EQ(toStr(db::cellOf(json("a"))), "a");
    // toStr takes only text. A number gives the empty default, not its digits.
    EXPECT_EQ(toStr(db::cellOf(json(5))), "");
    EXPECT_EQ(toStr(db::cellOf(json(nullptr)), "d"), "d");
    // toTextOrNull keeps an empty string as a value and gives nullopt for anything that is not
    // text.
    EXPECT_EQ(toTextOrNull(db::cellOf(json(""))), std::optional<std::string>(""));
    EXPECT_EQ(toTextOrNull(db::cellOf(json(3))), std::nullopt);

    const struct {
        json value;
        bool expected;
    } flags[] = {{json(1), true},  {json(true), true},    {json("1"), true},      {json(0), false},
                 {json(2), false}, {json("true"), false}, {json(nullptr), false}, {json("01"), false}};
    // Only the integer 1, true and the exact text "1" count as set. 2, "true" and "01" do not.
    for (const auto& c : flags) EXPECT_EQ(toBool(db::cellOf(c.value)), c.expected) << c.value.dump();

    EXPECT_EQ(toRefId(db::cellOf(json(5))), std::optional<Id>(5));
    EXPECT_EQ(toRefId(db::cellOf(json("12"))), std::optional<Id>(12));
    // A reference must be a positive id. 0 and negative numbers read as no reference, the same as
    // null and unreadable text.
    EXPECT_EQ(toRefId(db::cellOf(json(0))), std::nullopt);
    EXPECT_EQ(toRefId(db::cellOf(json(-3))), std::nullopt);
    EXPECT_EQ(toRefId(db::cellOf(json(nullptr))), std::nullopt);
    EXPECT_EQ(toRefId(db::cellOf(json("x"))), std::nullopt);
}

TEST(ValueReaders, AllocationRatiosFromObjectsListsAndAnythingElse) {
    // The cell holds JSON as text. Object members keep their keys, text values are read as
    // numbers, and a member that cannot be read becomes 0 instead of dropping out.
    EXPECT_EQ(parseAllocationRatios(db::cellOf(json(R"({"12":60,"15":"40","18":"x"})"))),
              (AllocationRatios{{"12", 60}, {"15", 40}, {"18", 0}}));
    // A list is keyed by position, starting from "0".
    EXPECT_EQ(parseAllocationRatios(db::cellOf(json("[1,2]"))), (AllocationRatios{{"0", 1}, {"1", 2}}));
    for (const json& nothing :
         {json("null"), json("3"), json("\"a\""), json("true"), json("{oops"), json(""), json(nullptr), json(5)}) {
        // JSON null, scalars, malformed text, empty text, a real null and a bare number all give
        // an empty map, not an error.
        EXPECT_TRUE(parseAllocationRatios(db::cellOf(nothing)).empty()) << nothing.dump();
    }
}

}  // namespace
}  // namespace velmora::data
