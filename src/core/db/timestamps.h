#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::db {

// The current time as ISO 8601 UTC with milliseconds, e.g. "2025-03-01T09:30:00.000Z".
std::string nowIso();

// Milliseconds since 1970 in the form of nowIso.
std::string formatTimestampMs(std::int64_t ms);
// The milliseconds of a text in the form of nowIso that formatTimestampMs writes back as the very
// same text; nullopt for any other text.
std::optional<std::int64_t> readFormattedTimestampMs(std::string_view text);

// Milliseconds since 1970 of a stored timestamp; 0 for anything unreadable. A text is read
// in the ISO form or in the blank-separated form of the first schema's column defaults
// ("2024-05-01 10:00:00"); a time without a zone is UTC, a date alone is midnight UTC. A
// number is read through its decimal text; any other value gives 0.
std::int64_t parseTimestampMs(const nlohmann::json& value);

}  // namespace velmora::db
