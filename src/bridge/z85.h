#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmora::bridge {

// Z85 (ZeroMQ RFC 32) text of the bytes; their count must be a multiple of 4.
std::string z85Encode(std::span<const std::uint8_t> bytes);

}  // namespace velmora::bridge
