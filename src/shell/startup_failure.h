#pragma once

#include <string>

namespace velmora::shell {

// Reports a start-up failure on the error stream and, when a display exists, in a message box
// (a windowed program's error stream is seen by nobody).
void reportStartupFailure(const std::string& message);

}  // namespace velmora::shell
