/*
 * Checks the core's money, percentage and date formatters against the shared cases in
 * formatting.json, so both sides of the program format alike. The fixture is parsed once, and each
 * fixture test walks its own section of it. number() turns the text-spelled special values back
 * into doubles. SCOPED_TRACE tags each failure with the case's JSON. The date tests switch the
 * process time zone with LocalZone, which must stay alive while the formatters it affects are
 * called.
 */
#include "core/data/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The cases of tests/fixtures/formatting.json, which the UI's formatting runs too.
namespace velmora {
namespace {

// The function-local static parses the file on the first call only, and later tests reuse it; a
// missing or malformed file makes parse throw.
const nlohmann::json& fixture() {
    static const nlohmann::json parsed = [] {
        std::ifstream in(VELMORA_FIXTURE_DIR "/formatting.json");
        return nlohmann::json::parse(in);
    }();
    return parsed;
}

// JSON has no NaN, infinities or negative zero: the fixture writes them as text.
double number(const nlohmann::json& value) {
    // Plain numbers pass through unchanged; any other value must be one of the four spellings, and
    // "-0" yields -0.0 so that its sign survives.
    if (value.is_number()) return value.get<double>();
    const auto text = value.get<std::string>();
    if (text == "-0") return -0.0;
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
    throw std::invalid_argument("fixture number: " + text);
}

// Switches the process's local time zone for one test.
class LocalZone {
public:
    explicit LocalZone(const std::string& zone) {
        // The previous TZ is saved so the destructor can restore it; when there was none, TZ is
        // unset rather than set to empty.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone.c_str(), 1);
        // tzset makes the local-time functions reread TZ; without it the new zone may not take
        // effect.
        tzset();
    }
    ~LocalZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Copies are forbidden so that exactly one object restores the zone.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(FormatYen, FixtureCases) {
    for (const auto& c : fixture()["formatYen"]) {
        SCOPED_TRACE(c.dump());
        // A case without "symbol" formats with the symbol.
        EXPECT_EQ(formatYen(number(c["amount"]), c.value("symbol", true)), c["out"].get<std::string>());
    }
}

TEST(FormatPct, FixtureCases) {
    for (const auto& c : fixture()["formatPct"]) {
        SCOPED_TRACE(c.dump());
        // A case without "digits" uses 2.
        EXPECT_EQ(formatPct(number(c["value"]), c.value("digits", 2)), c["out"].get<std::string>());
    }
}

TEST(FormatPct, RefusesDigitsOutsideRange) {
    // The valid range is 0 to 100, and each call lies one step outside it.
    EXPECT_THROW(formatPct(1.0, -1), std::out_of_range);
    EXPECT_THROW(formatPct(1.0, 101), std::out_of_range);
}

TEST(FormatSignedPct, FixtureCases) {
    for (const auto& c : fixture()["formatSignedPct"]) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(formatSignedPct(number(c["value"]), c.value("digits", 2)), c["out"].get<std::string>());
    }
}

TEST(FormatDates, FixtureCases) {
    for (const auto& group : fixture()["dates"]) {
        // One zone serves the whole group, so every case in it runs under the group's tz, and the
        // zone is restored when the group ends.
        const LocalZone zone(group["tz"].get<std::string>());
        for (const auto& c : group["cases"]) {
            SCOPED_TRACE(group["tz"].get<std::string>() + " " + c.dump());
            // An absent text reaches the core as an empty one.
            const std::string text = c["in"].is_null() ? "" : c["in"].get<std::string>();
            const std::string fn = c["fn"].get<std::string>();
            std::string out;
            if (fn == "formatDate") {
                out = formatDate(text);
            } else if (fn == "formatDateJa") {
                out = formatDateJa(text);
            } else if (fn == "formatMonthJa") {
                out = formatMonthJa(text);
            } else if (fn == "formatDateTime") {
                out = formatDateTime(text);
            } else {
                // FAIL returns from the test, so the remaining cases are skipped.
                FAIL() << "unknown formatter " << fn;
            }
            EXPECT_EQ(out, c["out"].get<std::string>());
        }
    }
}

TEST(LocalDateIso, FixtureCases) {
    for (const auto& c : fixture()["todayIso"]) {
        SCOPED_TRACE(c.dump());
        const LocalZone zone(c["tz"].get<std::string>());
        // The fixture's moments are whole seconds in UTC: "yyyy-MM-ddTHH:mm:ss.000Z".
        std::tm utc{};
        const std::string now = c["now"].get<std::string>();
        // strptime stops before ".000Z", and only its non-null result is checked; timegm then
        // reads the fields as UTC, not local time.
        ASSERT_NE(strptime(now.c_str(), "%Y-%m-%dT%H:%M:%S", &utc), nullptr);
        const auto moment = std::chrono::system_clock::from_time_t(timegm(&utc));
        EXPECT_EQ(localDateIso(moment), c["out"].get<std::string>());
    }
}

TEST(TodayIso, IsTodaysLocalDate) {
    // Reading the clock before and after todayIso brackets its own reading, so the test still
    // passes if midnight falls between the calls.
    const std::string before = localDateIso(std::chrono::system_clock::now());
    const std::string today = todayIso();
    const std::string after = localDateIso(std::chrono::system_clock::now());
    EXPECT_TRUE(today == before || today == after) << today;
}

}  // namespace
}  // namespace velmora
