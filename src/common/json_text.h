#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// JSON.stringify writes a lone UTF-16 surrogate as an escape ("\ud800"), which no strict JSON
// parser accepts. Answers the text with every such escape turned into "\ufffd" (the same length,
// so nothing else moves), or nothing when the text holds none. Paired surrogates stay as they are.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view json);

}  // namespace velmora
