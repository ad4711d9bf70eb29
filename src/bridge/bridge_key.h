#pragma once

#include <string>
#include <string_view>

namespace velmora::bridge {

// A new per-run key: 16 bytes from the system's secure random source, as 20 characters of Z85.
std::string makeBridgeKey();

// Compares a presented key with the expected one in time independent of where they differ.
bool keysMatch(std::string_view presented, std::string_view expected);

}  // namespace velmora::bridge
