#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::bridge {

// How deep a request may nest, its own object counting as one level. Anything that copies,
// prints or frees a parsed value recurses once per level, so the limit keeps a hostile request
// from exhausting the stack.
inline constexpr std::size_t kMaxRequestDepth = 64;

// The top-level members of a request text that decide whether it may run, read in one pass
// that builds nothing of the arguments.
struct Envelope {
    bool wellFormed = false;  // one JSON object, nested at most kMaxRequestDepth levels
    nlohmann::json id;        // the id when it is a number, a text, a boolean or null; else null
    std::optional<std::string> key;
    std::optional<std::string> cmd;
    std::size_t parsedBytes = 0;  // about what the parsed request holds in memory
};

// Reads the envelope of a request text (lone surrogate escapes already replaced).
Envelope readEnvelope(std::string_view text);

// Parses a request text that readEnvelope found well formed. Each text value takes over the
// parser's own buffer, so the request holds its texts once.
nlohmann::json parseRequest(std::string_view text);

// The id of a request text as readEnvelope reads it, reading no further than the id.
nlohmann::json readRequestId(std::string_view text);

}  // namespace velmora::bridge
