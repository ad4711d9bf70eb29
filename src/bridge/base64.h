#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::bridge {

// Standard base64 (RFC 4648, with padding): how bytes travel in the bridge's JSON.
std::string base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace velmora::bridge
