#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace velmora::db {

// 2024-01-01T00:00:00Z in milliseconds since 1970.
inline constexpr std::int64_t ID_EPOCH_MS = 1704067200000;

// Row identifiers: milliseconds since ID_EPOCH_MS (not below 0) times 4096 plus a random
// 0-4095. Ids made in one millisecond would often collide in bulk inserts, so each id is at
// least one more than the last one issued: strictly increasing, safe across threads. They
// stay below 2^53 (exact as a double) until about 2093.
class IdGenerator {
public:
    std::int64_t next(std::int64_t nowMs);

private:
    std::atomic<std::int64_t> last_{-1};
};

// A new row identifier from the process-wide generator and the system clock.
std::int64_t newId();

// A random RFC 4122 version-4 UUID from the system's cryptographic source, lower case,
// 8-4-4-4-12 hex digits.
std::string newUuid();

}  // namespace velmora::db
