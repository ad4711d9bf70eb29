#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::bridge {

// A request whose arguments have the wrong shape; the text names the key and the command.
class ArgumentError : public std::runtime_error {
public:
    ArgumentError(std::string_view key, std::string_view command, std::string_view problem);
};

// Readers of one argument of a command's JSON record; each throws ArgumentError on a wrong shape.
const nlohmann::json& requiredArg(const nlohmann::json& args, std::string_view key, std::string_view command);
std::string stringArg(const nlohmann::json& args, std::string_view key, std::string_view command);
std::optional<std::string> optionalStringArg(const nlohmann::json& args, std::string_view key,
                                             std::string_view command);
bool boolArg(const nlohmann::json& args, std::string_view key, std::string_view command, bool fallback);
const nlohmann::json& arrayArg(const nlohmann::json& args, std::string_view key, std::string_view command);
const nlohmann::json& objectArg(const nlohmann::json& args, std::string_view key, std::string_view command);
std::int64_t integerArg(const nlohmann::json& args, std::string_view key, std::string_view command);

// A value that must be a whole number within the 64-bit range; `key` names it in the error.
std::int64_t wholeNumber(const nlohmann::json& value, std::string_view key, std::string_view command);

}  // namespace velmora::bridge
