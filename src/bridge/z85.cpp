/*
 * Turns each four bytes, read as one big-endian 32-bit number, into five base-85 digits, most
 * significant first; 2^32 is below 85^5, so five digits always suffice.
 */
#include "bridge/z85.h"

#include <stdexcept>

namespace velmora::bridge {

std::string z85Encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    if (bytes.size() % 4 != 0) throw std::invalid_argument("Z85 needs a multiple of 4 bytes");
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t(bytes[i]) << 24) | (std::uint32_t(bytes[i + 1]) << 16) |
                              (std::uint32_t(bytes[i + 2]) << 8) | std::uint32_t(bytes[i + 3]);
        char group[5];
        // Digits are filled from the right: bytes 00 00 00 01 give the value 1 and the text
        // "00001".
        for (int j = 4; j >= 0; --j) {
            group[j] = kAlphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}

}  // namespace velmora::bridge
