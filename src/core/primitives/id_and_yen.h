#pragma once

// The two numbers every record is made of.

#include <cstdint>

namespace velmora {

using Id = std::int64_t;   // row identifier
using Yen = std::int64_t;  // whole yen

}  // namespace velmora
