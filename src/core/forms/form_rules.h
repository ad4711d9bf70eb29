#pragma once

// A small declarative rule engine for entry forms: a rule set is an ordered list of fields, each
// with a kind and an ordered list of rules that carry their own messages. Checking walks every
// field in order and collects every failure, so the first failure is the one a form shows.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::forms {

// A length bound on a text, counted in UTF-16 code units as the UI's text boxes count them.
struct TextRule {
    enum class Test { AtLeast, AtMost };
    Test test;
    std::size_t bound;
    std::string message;
};

struct NumberRule {
    enum class Test { Whole, AtLeast, GreaterThan, AtMost };
    Test test;
    std::int64_t bound;  // not used by Whole
    std::string message;
};

// Rule constructors. Without a message of their own the rules carry the standard English text,
// for example "String must contain at most 80 character(s)".
TextRule minLength(std::size_t bound, std::string message = {});
TextRule maxLength(std::size_t bound, std::string message = {});
NumberRule whole(std::string message = {});
NumberRule atLeast(std::int64_t bound, std::string message = {});
NumberRule greaterThan(std::int64_t bound, std::string message = {});
NumberRule atMost(std::int64_t bound, std::string message = {});

enum class FieldKind { Text, Integer, Boolean, Choice, IntegerMap };

struct Field {
    std::string name;
    FieldKind kind = FieldKind::Text;
    bool nullable = false;
    std::vector<std::string> choices;     // Choice: the allowed codes in order
    std::vector<TextRule> textRules;      // Text
    std::vector<NumberRule> numberRules;  // Integer, and every entry of an IntegerMap
};

Field textField(std::string name, std::vector<TextRule> rules = {});
Field integerField(std::string name, std::vector<NumberRule> rules = {});
Field booleanField(std::string name);
Field choiceField(std::string name, std::vector<std::string> codes);
// A map from text keys to integers; the rules apply to each entry in the map's order.
Field integerMapField(std::string name, std::vector<NumberRule> entryRules);
// The same field, letting null pass without further rules.
Field orNull(Field field);

struct FormSchema {
    std::vector<Field> fields;
};

struct Failure {
    std::vector<std::string> path;   // the field, then the key for a map entry
    std::string code;                // "invalid_type", "too_small", "too_big", "invalid_enum_value"
    nlohmann::ordered_json details;  // the rule's details, such as its bound
    std::string message;
};

struct FormCheck {
    nlohmann::json record;  // on success exactly the set's fields; null on failure
    std::vector<Failure> failures;
    bool ok() const { return failures.empty(); }
};

// Checks without raising.
FormCheck checkRecord(const FormSchema& schema, const nlohmann::json& input);

// The failure list as JSON indented by two spaces: one object a failure with its code, the rule's
// details, its path and its message.
std::string failureListText(const std::vector<Failure>& failures);

// Raised by requireValidRecord; what() is the first failure's message, the one a form shows.
class FormValidationError : public std::runtime_error {
public:
    explicit FormValidationError(std::vector<Failure> failures);
    const std::vector<Failure>& failures() const noexcept { return failures_; }

private:
    std::vector<Failure> failures_;
};

// Guards a write: the checked record (extra fields dropped), or FormValidationError.
nlohmann::json requireValidRecord(const FormSchema& schema, const nlohmann::json& input);

}  // namespace velmora::forms
