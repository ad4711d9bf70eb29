/*
 * Converts between stored timestamps and milliseconds since 1970 UTC. A small reader walks an ISO
 * text with a shared position, and each helper advances it only on success; parseText first trims
 * blanks and turns the blank-separated form into ISO, and parseTimestampMs routes every JSON value
 * through it, mapping anything unreadable to 0. The formatter writes the fixed 24-character UTC
 * form, and readFormattedTimestampMs accepts only texts it would write back unchanged.
 */
#include "core/db/timestamps.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace velmora::db {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
    // Running out of text fails without moving pos; every call here asks for 2 or 4 digits, so the
    // int cannot overflow.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

// Consumes c only when it comes next; otherwise pos stays put, so callers can probe for optional
// parts.
bool take(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// ISO 8601 as dates are written in stored rows: YYYY, YYYY-MM or YYYY-MM-DD, optionally
// followed by THH:mm, :ss, a fraction and a zone (Z or ±HH:mm).
std::optional<std::int64_t> parseIso(std::string_view text) {
    std::size_t pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year) return std::nullopt;
    // A missing month or day defaults to 1, so '2024' reads as 2024-01-01, and a date alone is
    // midnight.
    int month = 1, day = 1;
    if (take(text, pos, '-')) {
        const auto m = digits(text, pos, 2);
        if (!m) return std::nullopt;
        month = *m;
        if (take(text, pos, '-')) {
            const auto d = digits(text, pos, 2);
            if (!d) return std::nullopt;
            day = *d;
        }
    }
    const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // ok() rejects impossible dates such as month 13, day 0 or 2023-02-29.
    if (!date.ok()) return std::nullopt;

    std::int64_t ms = 0;
    if (take(text, pos, 'T')) {
        const auto hh = digits(text, pos, 2);
        if (!hh || !take(text, pos, ':')) return std::nullopt;
        const auto mm = digits(text, pos, 2);
        if (!mm) return std::nullopt;
        int ss = 0, fraction = 0;
        if (take(text, pos, ':')) {
            const auto s = digits(text, pos, 2);
            if (!s) return std::nullopt;
            ss = *s;
            if (take(text, pos, '.')) {
                // Milliseconds are the first three digits; further digits are dropped.
                std::size_t count = 0;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    if (count < 3) fraction = fraction * 10 + (text[pos] - '0');
                    ++count;
                    ++pos;
                }
                if (count == 0) return std::nullopt;
                // Pads to milliseconds: '.5' gives 500, '.05' gives 50, and '.123456' keeps 123.
                for (; count < 3; ++count) fraction *= 10;
            }
        }
        // 24:00:00 with no fraction is allowed as the end of the day; its 86,400,000 ms carry into
        // the next date.
        const bool endOfDay = *hh == 24 && *mm == 0 && ss == 0 && fraction == 0;
        if ((*hh > 23 && !endOfDay) || *mm > 59 || ss > 59) return std::nullopt;
        ms = ((*hh * 60LL + *mm) * 60 + ss) * 1000 + fraction;
        // After a Z, or with no zone at all, the time stays as read (UTC). An offset is subtracted
        // to reach UTC, so 10:00+09:00 gives 01:00.
        if (!take(text, pos, 'Z') && pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const int sign = text[pos++] == '+' ? 1 : -1;
            const auto zh = digits(text, pos, 2);
            if (!zh || !take(text, pos, ':')) return std::nullopt;
            const auto zm = digits(text, pos, 2);
            if (!zm || *zh > 23 || *zm > 59) return std::nullopt;
            ms -= sign * (*zh * 60LL + *zm) * 60 * 1000;
        }
    }
    // Anything left unread rejects the whole text, for example a Z after a date that has no time.
    if (pos != text.size()) return std::nullopt;
    // sys_days counts whole days from 1970, so 1970-01-02T00:00:01Z gives 86,400,000 + 1,000 =
    // 86,401,000.
    return sys_days{date}.time_since_epoch() / milliseconds(1) + ms;
}

bool isBlankSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "YYYY-MM-DDTHH:mm:ss" with an optional fraction and nothing after it.
bool isZonelessDateTime(std::string_view text) {
    std::size_t pos = 0;
    if (!digits(text, pos, 4) || !take(text, pos, '-') || !digits(text, pos, 2) || !take(text, pos, '-') ||
        !digits(text, pos, 2) || !take(text, pos, 'T') || !digits(text, pos, 2) || !take(text, pos, ':') ||
        !digits(text, pos, 2) || !take(text, pos, ':') || !digits(text, pos, 2))
        return false;
    if (take(text, pos, '.')) {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return false;
    }
    return pos == text.size();
}

std::int64_t parseText(std::string_view text) {
    while (!text.empty() && isBlankSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return 0;
    std::string normalized(text);
    // Only the first blank becomes T, so '2024-05-01 10:00:00' turns into '2024-05-01T10:00:00';
    // trimming first keeps outer blanks from being picked.
    if (const auto blank = normalized.find(' '); blank != std::string::npos) normalized[blank] = 'T';
    // A full date-time with seconds and no zone gets a Z; shorter or zoned texts go on as they
    // are.
    if (isZonelessDateTime(normalized)) normalized += 'Z';
    return parseIso(normalized).value_or(0);
}

}  // namespace

std::string formatTimestampMs(std::int64_t ms) {
    const sys_time<milliseconds> at{milliseconds{ms}};
    // floor rather than truncation keeps times before 1970 right: -1 ms lands on 1969-12-31 with
    // 23:59:59.999 left over.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buffer;
}

std::optional<std::int64_t> readFormattedTimestampMs(std::string_view text) {
    // Of the texts the ISO reader takes, the 24 characters "YYYY-MM-DDTHH:mm:ss.sssZ" are the
    // formatter's own but for the end of a day written as 24:00, which it writes as the next day.
    if (text.size() != 24 || text[10] != 'T' || text[23] != 'Z' || text.substr(11, 2) == "24") return std::nullopt;
    return parseIso(text);
}

// The clock is floored to whole milliseconds, the precision the text holds.
std::string nowIso() { return formatTimestampMs(floor<milliseconds>(system_clock::now()).time_since_epoch().count()); }

std::int64_t parseTimestampMs(const nlohmann::json& value) {
    // Strings are read as written. Integers go through their decimal text, so 2024 reads as
    // 2024-01-01, while a count such as 1714557600000 leaves digits after its first four and gives
    // 0.
    if (value.is_string()) return parseText(value.get_ref<const std::string&>());
    if (value.is_number_integer()) return parseText(value.dump());
    if (value.is_number_float()) {
        // A whole number reads as its integer text, as the page would print it.
        const double number = value.get<double>();
        // The 1e15 bound keeps the cast inside int64, so 2024.0 reads as '2024'. A value like
        // 2024.5 or a non-finite one goes through its JSON text instead.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 1e15)
            return parseText(std::to_string(static_cast<std::int64_t>(number)));
        return parseText(value.dump());
    }
    // Null, booleans, arrays, objects and binary values all give 0.
    return 0;
}

}  // namespace velmora::db
