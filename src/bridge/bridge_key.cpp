/*
 * Makes per-run bridge keys from the kernel's random source and compares a presented key with the
 * expected one without stopping at the first differing byte.
 */
#include "bridge/bridge_key.h"

#include "bridge/z85.h"

#include <sys/random.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velmora::bridge {

std::string makeBridgeKey() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked or be interrupted, so the loop resumes at the
        // first unfilled byte and retries on EINTR.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("secure random source failed: ") + std::strerror(errno));
        }
        filled += std::size_t(got);
    }
    return z85Encode(bytes);
}

bool keysMatch(std::string_view presented, std::string_view expected) {
    // Keys of different lengths return at once, so only the length can show in the timing.
    if (presented.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
    return difference == 0;
}

}  // namespace velmora::bridge
