/*
 * Turns amounts, percentages and ISO 8601 date texts into export texts. Numbers are rounded as
 * digit strings in a Decimal, not as doubles. formatYen starts from the shortest digits that read
 * back as the value, and formatPct starts from every digit of the binary value. Both then round
 * half away from zero with roundDecimal. The date formatters all go through formatIso: it matches
 * one pattern, turns a zoned time into seconds since the epoch and back into local calendar
 * fields, and hands those fields to a small writer for the layout.
 */
#include "core/data/format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

// A non-negative decimal number as its digits before and after the point.
struct Decimal {
    std::string whole;
    std::string fraction;
};

// Rounds half away from zero to at most `places` decimals (the digits are of a magnitude).
void roundDecimal(Decimal& number, std::size_t places) {
    // Only the first dropped digit decides: "2.345" to two places looks at '5' and becomes "2.35".
    // A fraction already short enough is kept as it is, not padded.
    if (number.fraction.size() <= places) return;
    const bool up = number.fraction[places] >= '5';
    number.fraction.resize(places);
    if (!up) return;
    // The carry runs through the whole and fraction digits joined: 9.995 to two places turns "999"
    // into "000", gains a leading '1' and splits back as "10" and "00".
    std::string digits = number.whole + number.fraction;
    auto pos = digits.rbegin();
    for (; pos != digits.rend() && *pos == '9'; ++pos) *pos = '0';
    if (pos == digits.rend()) {
        digits.insert(digits.begin(), '1');
    } else {
        ++*pos;
    }
    number.whole = digits.substr(0, digits.size() - places);
    number.fraction = digits.substr(digits.size() - places);
}

// The shortest decimal that reads back as the value, as number formatting locales round it.
Decimal shortestDecimal(double magnitude) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // such as "1.2345e+03". The mantissa digits without the point give the digits, and the
    // exponent plus one gives the count of whole digits.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));  // d.ddde±xx
    const auto exponentAt = text.find('e');
    std::string mantissa;
    for (char c : text.substr(0, exponentAt)) {
        if (c != '.') mantissa += c;
    }
    const int point = std::stoi(std::string(text.substr(exponentAt + 1))) + 1;
    const int length = static_cast<int>(mantissa.size());
    // 1234.5 gives mantissa "12345" and point 4, so "1234" and "5". 0.05 is "5e-02" with point -1,
    // so "0" and "05". 1e5 has point 6, past its one digit, so "100000" with no fraction. Zero is
    // "0e+00" and gives "0".
    if (point <= 0) return {"0", std::string(static_cast<std::size_t>(-point), '0') + mantissa};
    if (point >= length) return {mantissa + std::string(static_cast<std::size_t>(point - length), '0'), ""};
    return {mantissa.substr(0, static_cast<std::size_t>(point)), mantissa.substr(static_cast<std::size_t>(point))};
}

// Every digit of the binary value: a double has at most 309 whole digits and 1074 decimals.
Decimal exactDecimal(double magnitude) {
    std::vector<char> buffer(1500);
    // With 1100 places every non-zero decimal of any double is printed, so the digits are exactly
    // the binary value. For example 1.005, stored just below it, keeps a 4 as its third decimal
    // and rounds down.
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.1100f", magnitude);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(length));
    const auto point = text.find('.');
    return {std::string(text.substr(0, point)), std::string(text.substr(point + 1))};
}

std::string groupThousands(const std::string& whole) {
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from it to the end:
        // "1234567" gives "1,234,567".
        if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
        out += whole[i];
    }
    return out;
}

struct LocalDateTime {
    int year;
    unsigned month;
    unsigned day;
    int hour;
    int minute;
};

constexpr std::int64_t kMsPerMinute = 60'000;
constexpr std::int64_t kMsPerHour = 3'600'000;

LocalDateTime toLocal(std::time_t seconds) {
    std::tm local{};
    // localtime_r is the POSIX form that fills the given struct, in the process's time zone.
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
            local.tm_hour, local.tm_min};
}

// Calendar date (extended, month, year, or basic yyyyMMdd), then optionally "T" or a blank and
// hh[:mm[:ss]] with a decimal fraction on the last part, then optionally "Z" or ±hh[[:]mm].
const std::regex& isoPattern() {
    // Groups: 1 is the year; 2 and 3 are month and day of the extended form; 4 and 5 are month and
    // day of the basic form; 6 to 8 are hour, minute and second; 9 is the fraction; 10 is the
    // zone. A zone can follow only a time.
    static const std::regex pattern(
        R"(^(\d{4})(?:-(\d{2})(?:-(\d{2}))?|(\d{2})(\d{2}))?(?:[T ](\d{2})(?::(\d{2})(?::(\d{2}))?)?(?:[.,](\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)");
    return pattern;
}

int number(const std::ssub_match& group, int absent) { return group.matched ? std::stoi(group.str()) : absent; }

std::optional<LocalDateTime> readIsoLocal(const std::string& text) {
    std::smatch m;
    if (!std::regex_match(text, m, isoPattern())) return std::nullopt;
    const bool hasDay = m[3].matched || m[5].matched;
    // A time needs a whole date, so "2024-05T10" matches the pattern but is refused. A year or
    // month alone reads as its first day.
    if (m[6].matched && !hasDay) return std::nullopt;
    const int year = std::stoi(m[1].str());
    const int month = m[2].matched ? number(m[2], 1) : number(m[4], 1);
    const int day = m[3].matched ? number(m[3], 1) : number(m[5], 1);
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // ok() refuses dates that do not exist, such as 2023-02-29 or month 13.
    if (!date.ok()) return std::nullopt;

    const int hour = number(m[6], 0);
    const int minute = number(m[7], 0);
    const int second = number(m[8], 0);
    // The pattern allows any two digits, so 24:00 and a second of 60 are refused here.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The fraction is of the last part given: "10.5" adds half an hour (1,800,000 ms), "10:30.5"
    // adds half a minute, and "10:30:15.5" adds 500 ms.
    const std::int64_t fractionUnit = m[8].matched ? 1000 : m[7].matched ? kMsPerMinute : kMsPerHour;
    // Nine digits of the fraction are finer than a millisecond.
    const std::string fraction = m[9].str().substr(0, 9);
    std::int64_t fractionMs = 0;
    if (!fraction.empty()) {
        std::int64_t scale = 1;
        for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
        // On seconds, ".25" gives 25 × 1000 / 100 = 250 ms. Keeping at most nine digits holds the
        // product under about 3.6e15, inside 64 bits.
        fractionMs = std::stoll(fraction) * fractionUnit / scale;
    }
    const std::int64_t timeMs = hour * kMsPerHour + minute * kMsPerMinute + second * 1000 + fractionMs;

    // Without a zone the written wall-clock fields are kept as they are, with no local conversion.
    // Seconds are dropped, and a fraction of an hour shows as minutes, so "10.5" becomes 10:30.
    // The fraction is below one unit of its part, so the time stays within the day.
    if (!m[10].matched) {
        return LocalDateTime{year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                             static_cast<int>(timeMs / kMsPerHour), static_cast<int>(timeMs / kMsPerMinute % 60)};
    }
    const std::string zone = m[10].str();
    std::int64_t offsetMinutes = 0;
    // "+09", "+0900" and "+09:00" all read as 540 minutes east. The offset is taken off to reach
    // UTC, so 09:00+09:00 is 00:00 UTC.
    if (zone != "Z") {
        const int offsetHours = std::stoi(zone.substr(1, 2));
        std::string rest = zone.substr(3);
        if (!rest.empty() && rest.front() == ':') rest.erase(0, 1);
        const int offsetRest = rest.empty() ? 0 : std::stoi(rest);
        if (offsetHours > 23 || offsetRest > 59) return std::nullopt;
        offsetMinutes = (zone.front() == '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
    }
    // sys_days counts the days since 1970-01-01, negative before it.
    const auto days = std::chrono::sys_days{date}.time_since_epoch().count();
    const std::int64_t utcMs = days * 24 * kMsPerHour + timeMs - offsetMinutes * kMsPerMinute;
    // Whole seconds, rounded down also before 1970.
    const std::int64_t seconds = utcMs >= 0 ? utcMs / 1000 : -((-utcMs + 999) / 1000);
    return toLocal(static_cast<std::time_t>(seconds));
}

std::string padded(long value, int width) {
    char buffer[24];
    // "%0*ld" pads with zeros to the given width: padded(5, 2) is "05".
    std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
    return buffer;
}

// Shared rule of the date formatters: "-" for no text, the text itself when it cannot be read.
std::string formatIso(std::string_view text, const std::function<std::string(const LocalDateTime&)>& write) {
    if (text.empty()) return "-";
    // readIsoLocal matches into a std::smatch, which refers into a std::string that must outlive
    // the match; hence the owned copy.
    const std::string owned(text);
    const auto moment = readIsoLocal(owned);
    return moment ? write(*moment) : owned;
}

std::string slashDate(const LocalDateTime& t) {
    return padded(t.year, 4) + "/" + padded(t.month, 2) + "/" + padded(t.day, 2);
}

}  // namespace

std::string formatYen(double amount, bool withSymbol) {
    // The sign comes from the amount itself, so -0.0 and NaN get none.
    std::string out = amount < 0 ? "-" : "";
    if (withSymbol) out += "¥";
    const double magnitude = std::fabs(amount);
    if (std::isnan(magnitude)) return out + "NaN";
    if (std::isinf(magnitude)) return out + "∞";
    // 1234.5678 keeps its digits, rounds to "1234.568" and prints "¥1,234.568"; 2.5 prints "¥2.5".
    // Rounding works on the shortest digits, not on the binary value.
    Decimal digits = shortestDecimal(magnitude);
    roundDecimal(digits, 3);
    while (!digits.fraction.empty() && digits.fraction.back() == '0') digits.fraction.pop_back();
    out += groupThousands(digits.whole);
    if (!digits.fraction.empty()) out += "." + digits.fraction;
    return out;
}

std::string formatPct(double value, int digits) {
    if (!std::isfinite(value)) return "-";
    // The range is checked after the finiteness test, so a value that is not finite gives "-" even
    // when digits is out of range.
    if (digits < 0 || digits > 100) throw std::out_of_range("formatPct: digits must be 0 to 100");
    Decimal number = exactDecimal(std::fabs(value));
    roundDecimal(number, static_cast<std::size_t>(digits));
    std::string out = value < 0 ? "-" : "";
    out += number.whole;
    // The value is printed as given, not multiplied by 100: 0.1234 with two digits is "0.12%".
    // With zero digits there is no point, and 12.5 gives "13%".
    if (digits > 0) out += "." + number.fraction;
    return out + "%";
}

std::string formatSignedPct(double value, int digits) {
    const std::string text = formatPct(value, digits);
    // Only a value above zero gains "+", even when it rounds to zero: 0.001 gives "+0.00%".
    return value > 0 && text != "-" ? "+" + text : text;
}

std::string formatDate(std::string_view text) { return formatIso(text, slashDate); }

std::string formatDateJa(std::string_view text) {
    return formatIso(text, [](const LocalDateTime& t) {
        // Only the year is padded; month and day have no leading zero, as in "2024年5月7日".
        return padded(t.year, 4) + "年" + std::to_string(t.month) + "月" + std::to_string(t.day) + "日";
    });
}

std::string formatMonthJa(std::string_view text) {
    return formatIso(text,
                     [](const LocalDateTime& t) { return padded(t.year, 4) + "年" + std::to_string(t.month) + "月"; });
}

std::string formatDateTime(std::string_view text) {
    return formatIso(text, [](const LocalDateTime& t) {
        return slashDate(t) + " " + padded(t.hour, 2) + ":" + padded(t.minute, 2);
    });
}

std::string localDateIso(std::chrono::system_clock::time_point moment) {
    // to_time_t drops the fraction of a second before the local date is taken.
    const LocalDateTime t = toLocal(std::chrono::system_clock::to_time_t(moment));
    return padded(t.year, 4) + "-" + padded(t.month, 2) + "-" + padded(t.day, 2);
}

std::string todayIso() { return localDateIso(std::chrono::system_clock::now()); }

}  // namespace velmora
