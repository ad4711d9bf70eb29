/*
 * Encodes and decodes standard padded base64 with one alphabet and a reverse table built at
 * compile time. Encoding packs up to three bytes into a 24-bit group and writes four characters,
 * with '=' for the missing ones. Decoding requires a length divisible by four, sizes its output
 * from the trailing padding, and refuses any character outside the alphabet where data is
 * expected.
 */
#include "bridge/base64.h"

#include <algorithm>
#include <array>

namespace velmora::bridge {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character of the alphabet; -1 for every other character.
constexpr std::array<int, 256> kValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    for (int value = 0; value < 64; ++value) values[static_cast<unsigned char>(kAlphabet[value])] = value;
    return values;
}();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Four characters per started group of three bytes; for example, 4 bytes give 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (count > 1) group |= std::uint32_t(bytes[i + 1]) << 8;
        if (count > 2) group |= std::uint32_t(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += count > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += count > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Padding is recognised only at the very end; an '=' anywhere else has the value -1 and fails
    // the decode.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // The last group holds 3 - padding bytes. Its first count + 1 characters are decoded, and
        // the padded positions count as zero.
        const std::size_t count = last ? 3 - padding : 3;  // bytes this group holds
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int value = i <= count ? kValues[static_cast<unsigned char>(text[at + i])] : 0;
            if (value < 0) return std::nullopt;
            group = group << 6 | std::uint32_t(value);
        }
        // Bytes are taken from the top of the 24-bit group down, with shifts of 16, 8 and 0.
        for (std::size_t i = 0; i < count; ++i) bytes[out++] = std::uint8_t(group >> (16 - 8 * i));
    }
    return bytes;
}

}  // namespace velmora::bridge
