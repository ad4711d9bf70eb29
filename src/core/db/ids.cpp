/*
 * Makes row ids and random UUID strings. newId passes the wall clock to one process-wide
 * IdGenerator, whose next builds a time-plus-random candidate and raises it above the last issued
 * id through a compare-and-swap loop, so concurrent callers never share a value. newUuid fills 16
 * bytes from getrandom and formats them as hex.
 */
#include "core/db/ids.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <stdexcept>

#include <sys/random.h>

namespace velmora::db {

namespace {

// Each thread seeds its own engine, so no lock is shared; the draw fills the 4096 low slots of one
// millisecond.
std::int64_t randomLowBits() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(0, 4095)(engine);
}

void fillSecureRandom(std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = getrandom(data, size, 0);
        if (got < 0) {
            // A call interrupted by a signal is retried; any other failure throws.
            if (errno == EINTR) continue;
            throw std::runtime_error("secure random source unavailable");
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
}

}  // namespace

std::int64_t IdGenerator::next(std::int64_t nowMs) {
    const std::int64_t candidate = std::max<std::int64_t>(nowMs - ID_EPOCH_MS, 0) * 4096 + randomLowBits();
    std::int64_t last = last_.load();
    std::int64_t id = 0;
    do {
        // A failed exchange reloads last, so the id is recomputed; for example, a candidate of
        // 40967 after last 41000 gives 41001.
        id = std::max(candidate, last + 1);
    } while (!last_.compare_exchange_weak(last, id));
    return id;
}

std::int64_t newId() {
    static IdGenerator generator;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return generator.next(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string newUuid() {
    std::array<std::uint8_t, 16> bytes{};
    fillSecureRandom(bytes.data(), bytes.size());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 make the 8-4-4-4-12 groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace velmora::db
