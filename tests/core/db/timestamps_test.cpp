/*
 * Tests the timestamp helpers. parseTimestampMs reads stored forms leniently into milliseconds
 * since the Unix epoch in UTC and gives 0 for anything it cannot read. readFormattedTimestampMs
 * accepts only text that formatTimestampMs would produce. nowIso gives the current time in that
 * formatted shape.
 */
#include "core/db/timestamps.h"

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

constexpr std::int64_t kMay1At10Utc = 1714557600000;  // 2024-05-01T10:00:00Z

TEST(ParseTimestampMs, ReadsStoredFormsAndAnswersZeroForTheRest) {
    // Text without a zone counts as UTC, and an offset is taken off, so 19:00+09:00 and
    // 07:30-02:30 are both 10:00Z. A date alone is midnight, 24:00 is the next midnight, and only
    // milliseconds of a longer fraction are kept. A bare number is read as a year, so 2024 gives
    // the start of 2024 and a millisecond count gives 0.
    const std::pair<nlohmann::json, std::int64_t> cases[] = {
        {"2024-05-01 10:00:00", kMay1At10Utc},
        {"2024-05-01T10:00:00.000Z", kMay1At10Utc},
        {"2024-05-01T19:00:00+09:00", kMay1At10Utc},
        {"2024-05-01T07:30:00-02:30", kMay1At10Utc},
        {"2024-05-01T10:00:00", kMay1At10Utc},
        {"2024-05-01T10:00", kMay1At10Utc},
        {"  2024-05-01T10:00:00Z \n", kMay1At10Utc},
        {"2024-05-01 10:00:00.25", kMay1At10Utc + 250},
        {"2024-05-01T10:00:00.123456Z", kMay1At10Utc + 123},
        {"2024-05-01", kMay1At10Utc - 10 * 3600000},
        {"2024-05-01T24:00:00Z", kMay1At10Utc + 14 * 3600000},
        {"1969-12-31T23:59:59.999Z", -1},
        {2024, 1704067200000},
        {2024.0, 1704067200000},
        {"", 0},
        {"   ", 0},
        {"not a date", 0},
        {"2024-02-30", 0},
        {"2024-13-01", 0},
        {"2024-05-01T25:00:00Z", 0},
        {"2024-05-01T10:60:00Z", 0},
        {"2024-05-01T10:00:00+0900", 0},
        {"2024-05-01T10:00:00Zjunk", 0},
        {"2024-05-01 10:00:00 UTC", 0},
        {nullptr, 0},
        {true, 0},
        {nlohmann::json::object(), 0},
        {1714557600000, 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(parseTimestampMs(value), expected) << value.dump();
}

// Read exactly where formatting the milliseconds read gives the same text back.
TEST(ReadFormattedTimestampMs, ReadsTheFormattersOwnTextsAndNoOther) {
    // Strict reading: T and Z, exactly three fraction digits, real calendar dates (2024-02-29
    // passes, 2025-02-29 does not), hours below 24, no leap second and ASCII digits only.
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"2024-05-01T10:00:00.000Z", kMay1At10Utc},
        {"2024-05-01T10:00:00.123Z", kMay1At10Utc + 123},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-02-29T00:00:00.000Z", 1709164800000},
        {"0000-01-01T00:00:00.000Z", -62167219200000},
        {"2025-02-29T10:00:00.000Z", std::nullopt},
        {"2025-04-31T10:00:00.000Z", std::nullopt},
        {"2024-05-01T24:00:00.000Z", std::nullopt},
        {"2024-05-01T10:60:00.000Z", std::nullopt},
        {"2016-12-31T23:59:60.000Z", std::nullopt},
        {"2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00.1234Z", std::nullopt},
        {"2024-05-01 10:00:00.000Z", std::nullopt},
        {"2024-05-01T10:00:00.000+", std::nullopt},
        {"2024-05-01T10:00:00.00ZZ", std::nullopt},
        {"２024-05-01T10:00:00.000Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = readFormattedTimestampMs(text);
        EXPECT_EQ(read, expected) << text;
        if (read) {
            EXPECT_EQ(formatTimestampMs(*read), text);
        }
    }
}

TEST(NowIso, IsUtcWithMillisecondsAndReadsBack) {
    using namespace std::chrono;
    // The parsed value must fall between two clock readings in milliseconds taken around the call.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::string now = nowIso();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << now;
    const auto parsed = parseTimestampMs(now);
    EXPECT_GE(parsed, before);
    EXPECT_LE(parsed, after);
}

}  // namespace
}  // namespace velmora::db
