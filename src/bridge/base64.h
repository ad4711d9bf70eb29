#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bridge {

// Standard base64 (RFC 4648, with padding): how bytes travel in the bridge's JSON.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// The bytes of padded standard base64 text, made in one allocation of their size; nothing when
// the text is not that.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace velmora::bridge
