/*
 * Reads typed values out of a command's JSON arguments and turns every wrong shape into an
 * ArgumentError naming the key and the command. Each reader goes through find, which treats a
 * non-object, a missing key and a JSON null alike: optional readers then give their default, and
 * required ones throw. Numbers go through wholeNumber, which accepts integers and exactly whole
 * doubles within the signed 64-bit range.
 */
#include "bridge/arguments.h"

#include <cmath>
#include <cstdint>

namespace velmora::bridge {

using nlohmann::json;

ArgumentError::ArgumentError(std::string_view key, std::string_view command, std::string_view problem)
    : std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                         "`: " + std::string(problem)) {}

namespace {

// The returned pointer points into args, so it is valid only while args lives.
const json* find(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    // A JSON null counts as absent, so {"k": null} reads like {}.
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

const json& requiredArg(const json& args, std::string_view key, std::string_view command) {
    const json* value = find(args, key);
    if (!value) throw ArgumentError(key, command, "missing required key " + std::string(key));
    return *value;
}

std::string stringArg(const json& args, std::string_view key, std::string_view command) {
    const json& value = requiredArg(args, key, command);
    if (!value.is_string()) throw ArgumentError(key, command, "expected a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalStringArg(const json& args, std::string_view key, std::string_view command) {
    const json* value = find(args, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw ArgumentError(key, command, "expected a string");
    return value->get<std::string>();
}

bool boolArg(const json& args, std::string_view key, std::string_view command, bool fallback) {
    const json* value = find(args, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw ArgumentError(key, command, "expected a boolean");
    return value->get<bool>();
}

const json& arrayArg(const json& args, std::string_view key, std::string_view command) {
    const json& value = requiredArg(args, key, command);
    if (!value.is_array()) throw ArgumentError(key, command, "expected an array");
    return value;
}

const json& objectArg(const json& args, std::string_view key, std::string_view command) {
    const json& value = requiredArg(args, key, command);
    if (!value.is_object()) throw ArgumentError(key, command, "expected an object");
    return value;
}

std::int64_t integerArg(const json& args, std::string_view key, std::string_view command) {
    return wholeNumber(requiredArg(args, key, command), key, command);
}

std::int64_t wholeNumber(const json& value, std::string_view key, std::string_view command) {
    // A value above INT64_MAX, such as 2^63, is refused rather than wrapped to a negative number.
    if (value.is_number_unsigned()) {  // the parser's kind for every non-negative integer
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            throw ArgumentError(key, command, "number out of range");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    // Only negative integers reach this point.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float()) throw ArgumentError(key, command, "expected a number");
    // Whole doubles are accepted as long as they convert exactly.
    const double number = value.get<double>();
    // 3.0 passes and 3.5 is refused. NaN is refused here as well, since trunc(NaN) != NaN;
    // infinity passes this check and is refused by the next.
    if (std::trunc(number) != number) throw ArgumentError(key, command, "expected a whole number");
    // The bound 9.2e18 is below 2^63 ≈ 9.223e18, so the cast cannot overflow; whole doubles
    // between the two are refused even though they would fit.
    if (std::fabs(number) >= 9.2e18) throw ArgumentError(key, command, "number out of range");
    return static_cast<std::int64_t>(number);
}

}  // namespace velmora::bridge
