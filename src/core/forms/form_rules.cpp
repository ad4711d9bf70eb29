/*
 * Checks a JSON record against a schema of typed fields and reports each failure with a path, a
 * code, detail values and a message in fixed wording. Schemas are built from the field and rule
 * helpers below. checkRecord runs a Checker over every field; it appends to the caller's failure
 * list instead of stopping, so one call reports every problem. A field passes a kind check before
 * its rules run, and only passing fields are copied into the record, which is kept only when the
 * whole check succeeds.
 */
#include "core/forms/form_rules.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/utf8.h"

namespace velmora::forms {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Name of the kind found, in the words of the messages ("received string").
std::string kindOf(const json& value) {
    // Integers and unsigned integers are both 'number'; a NaN float is 'nan', so it fails every
    // number field's kind check.
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "number";
        case json::value_t::number_float:
            return std::isnan(value.get<double>()) ? "nan" : "number";
        case json::value_t::string:
            return "string";
        case json::value_t::array:
            return "array";
        case json::value_t::object:
            return "object";
        default:
            return "unknown";
    }
}

// The codes cash and card give 'cash' | 'card'; an empty list gives an empty text.
std::string quotedChoices(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& code : codes) {
        if (!out.empty()) out += " | ";
        out += "'" + code + "'";
    }
    return out;
}

std::string expectedKind(const Field& field) {
    switch (field.kind) {
        case FieldKind::Text:
            return "string";
        case FieldKind::Integer:
            return "number";
        case FieldKind::Boolean:
            return "boolean";
        case FieldKind::Choice:
            // A choice field expects one of its codes, written as this quoted list in both the
            // detail and the message.
            return quotedChoices(field.choices);
        case FieldKind::IntegerMap:
            return "object";
    }
    return {};
}

// The kind a text field finds: bytes that are not well-formed UTF-8 are no text.
std::string textKindOf(const json& value) {
    // Only strings are checked for encoding; any other kind is named as kindOf names it.
    if (value.is_string() && !isValidUtf8(value.get_ref<const std::string&>())) {
        return "invalid UTF-8";
    }
    return kindOf(value);
}

bool isWhole(const json& value) {
    // Integer JSON values are always whole; a float is whole only when finite with no fraction, so
    // 3.0 passes while 3.5 and infinity fail.
    if (!value.is_number_float()) return true;
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

class Checker {
public:
    // Keeps a reference to the caller's failure list, which must outlive the Checker; every check
    // appends to it.
    explicit Checker(std::vector<Failure>& failures) : failures_(failures) {}

    // Checks one field; true when it passed.
    bool field(const Field& field, const json& input) {
        const auto found = input.find(field.name);
        const std::vector<std::string> path{field.name};
        const std::string expected = expectedKind(field);
        // A missing key is the 'Required' failure, with 'undefined' received, even for a nullable
        // field.
        if (found == input.end()) {
            fail(path, "invalid_type", {{"expected", expected}, {"received", "undefined"}}, "Required");
            return false;
        }
        const json& value = *found;
        // Null passes a nullable field before any kind check, and checkRecord then copies it into
        // the record as null.
        if (field.nullable && value.is_null()) return true;
        switch (field.kind) {
            case FieldKind::Text:
                // Each kind check must pass before get_ref or get<double> reads the value, since
                // those need a matching JSON type.
                if (!kind(path, expected, textKindOf(value), "string")) return false;
                return textRules(path, field.textRules, value.get_ref<const std::string&>());
            case FieldKind::Integer:
                if (!kind(path, expected, kindOf(value), "number")) return false;
                return numberRules(path, field.numberRules, value);
            case FieldKind::Boolean:
                return kind(path, expected, kindOf(value), "boolean");
            case FieldKind::Choice:
                if (!kind(path, expected, textKindOf(value), "string")) return false;
                return choice(path, field.choices, value.get_ref<const std::string&>());
            case FieldKind::IntegerMap:
                if (!kind(path, expected, kindOf(value), "object")) return false;
                return mapEntries(path, field.numberRules, value);
        }
        return false;
    }

    // One failure, and false, unless the kind found is the one wanted.
    bool kind(const std::vector<std::string>& path, const std::string& expected, const std::string& received,
              const std::string& wanted) {
        // The path may be empty, as for the top-level object check.
        if (received == wanted) return true;
        fail(path, "invalid_type", {{"expected", expected}, {"received", received}},
             "Expected " + expected + ", received " + received);
        return false;
    }

private:
    bool textRules(const std::vector<std::string>& path, const std::vector<TextRule>& rules, const std::string& text) {
        const std::size_t length = utf16Length(text);  // the kind check has validated the bytes
        bool passed = true;
        for (const auto& rule : rules) {
            const bool atLeast = rule.test == TextRule::Test::AtLeast;
            // A passing rule continues; each failing rule adds its own failure, so one text can
            // fail several bounds.
            if (atLeast ? length >= rule.bound : length <= rule.bound) continue;
            passed = false;
            // minLength(1) on an empty text gives too_small with minimum 1, type string and
            // inclusive true.
            fail(path, atLeast ? "too_small" : "too_big",
                 {{atLeast ? "minimum" : "maximum", rule.bound}, {"type", "string"}, {"inclusive", true}},
                 rule.message);
        }
        return passed;
    }

    bool numberRules(const std::vector<std::string>& path, const std::vector<NumberRule>& rules, const json& value) {
        // The bounds are small, so a double compares every JSON number exactly enough.
        const double number = value.get<double>();
        bool passed = true;
        for (const auto& rule : rules) {
            const auto bound = static_cast<double>(rule.bound);
            switch (rule.test) {
                // continue skips the passed = false after the switch, and break reaches it. All
                // rules run, so 2.5 against whole() and atLeast(3) yields two failures.
                case NumberRule::Test::Whole:
                    if (isWhole(value)) continue;
                    fail(path, "invalid_type", {{"expected", "integer"}, {"received", "float"}}, rule.message);
                    break;
                case NumberRule::Test::AtLeast:
                case NumberRule::Test::GreaterThan: {
                    // GreaterThan is the exclusive form: atLeast(0) accepts 0, greaterThan(0)
                    // rejects it, and the detail records inclusive false.
                    const bool inclusive = rule.test == NumberRule::Test::AtLeast;
                    if (inclusive ? number >= bound : number > bound) continue;
                    fail(path, "too_small", {{"minimum", rule.bound}, {"type", "number"}, {"inclusive", inclusive}},
                         rule.message);
                    break;
                }
                case NumberRule::Test::AtMost:
                    if (number <= bound) continue;
                    fail(path, "too_big", {{"maximum", rule.bound}, {"type", "number"}, {"inclusive", true}},
                         rule.message);
                    break;
            }
            passed = false;
        }
        return passed;
    }

    bool choice(const std::vector<std::string>& path, const std::vector<std::string>& codes, const std::string& value) {
        // Exact, case-sensitive comparison with each code.
        for (const auto& code : codes) {
            if (code == value) return true;
        }
        fail(path, "invalid_enum_value", {{"options", codes}, {"received", value}},
             "Invalid enum value. Expected " + quotedChoices(codes) + ", received '" + value + "'");
        return false;
    }

    bool mapEntries(const std::vector<std::string>& fieldPath, const std::vector<NumberRule>& rules, const json& map) {
        bool passed = true;
        // Every entry is checked, and no failure stops the others; each path gains the entry's key
        // after the field name.
        for (const auto& [key, value] : map.items()) {
            std::vector<std::string> path = fieldPath;
            path.push_back(key);
            // Object keys are always strings, so the first test only catches ill-formed UTF-8.
            // Short-circuiting stops an entry at its first kind failure, but its number rules may
            // still add several.
            if (!kind(path, "string", textKindOf(key), "string") || !kind(path, "number", kindOf(value), "number") ||
                !numberRules(path, rules, value)) {
                passed = false;
            }
        }
        return passed;
    }

    void fail(std::vector<std::string> path, std::string code, ordered_json details, std::string message) {
        failures_.push_back({std::move(path), std::move(code), std::move(details), std::move(message)});
    }

    std::vector<Failure>& failures_;
};

// Other Field members keep the struct's defaults; the helpers below fill in only their own rule
// list.
Field makeField(std::string name, FieldKind kind) {
    Field field;
    field.name = std::move(name);
    field.kind = kind;
    return field;
}

}  // namespace

TextRule minLength(std::size_t bound, std::string message) {
    // An empty message selects the default wording, so no rule carries an empty message.
    if (message.empty()) {
        message = "String must contain at least " + std::to_string(bound) + " character(s)";
    }
    return {TextRule::Test::AtLeast, bound, std::move(message)};
}

TextRule maxLength(std::size_t bound, std::string message) {
    if (message.empty()) {
        message = "String must contain at most " + std::to_string(bound) + " character(s)";
    }
    return {TextRule::Test::AtMost, bound, std::move(message)};
}

NumberRule whole(std::string message) {
    if (message.empty()) message = "Expected integer, received float";
    // The Whole test never reads its bound, which is set to 0.
    return {NumberRule::Test::Whole, 0, std::move(message)};
}

NumberRule atLeast(std::int64_t bound, std::string message) {
    if (message.empty()) {
        message = "Number must be greater than or equal to " + std::to_string(bound);
    }
    return {NumberRule::Test::AtLeast, bound, std::move(message)};
}

NumberRule greaterThan(std::int64_t bound, std::string message) {
    if (message.empty()) message = "Number must be greater than " + std::to_string(bound);
    return {NumberRule::Test::GreaterThan, bound, std::move(message)};
}

NumberRule atMost(std::int64_t bound, std::string message) {
    if (message.empty()) message = "Number must be less than or equal to " + std::to_string(bound);
    return {NumberRule::Test::AtMost, bound, std::move(message)};
}

Field textField(std::string name, std::vector<TextRule> rules) {
    Field field = makeField(std::move(name), FieldKind::Text);
    field.textRules = std::move(rules);
    return field;
}

Field integerField(std::string name, std::vector<NumberRule> rules) {
    Field field = makeField(std::move(name), FieldKind::Integer);
    field.numberRules = std::move(rules);
    return field;
}

Field booleanField(std::string name) { return makeField(std::move(name), FieldKind::Boolean); }

Field choiceField(std::string name, std::vector<std::string> codes) {
    Field field = makeField(std::move(name), FieldKind::Choice);
    field.choices = std::move(codes);
    return field;
}

Field integerMapField(std::string name, std::vector<NumberRule> entryRules) {
    Field field = makeField(std::move(name), FieldKind::IntegerMap);
    field.numberRules = std::move(entryRules);
    return field;
}

// Takes the field by value, so orNull(textField(...)) marks the fresh copy it returns.
Field orNull(Field field) {
    field.nullable = true;
    return field;
}

FormCheck checkRecord(const FormSchema& schema, const json& input) {
    FormCheck check;
    Checker checker(check.failures);
    // A non-object input gets one failure with an empty path, and no field is checked.
    if (!checker.kind({}, "object", kindOf(input), "object")) return check;
    json record = json::object();
    for (const auto& field : schema.fields) {
        // Only schema fields are copied; any other key in the input is dropped from the record.
        if (checker.field(field, input)) record[field.name] = input.at(field.name);
    }
    // Passing fields are gathered even when others fail, but the record is handed over only when
    // the check is ok.
    if (check.ok()) check.record = std::move(record);
    return check;
}

std::string failureListText(const std::vector<Failure>& failures) {
    ordered_json list = ordered_json::array();
    for (const auto& failure : failures) {
        // Keys come out as code, then the details in their order, then path and message, since
        // ordered_json keeps insertion order.
        ordered_json entry{{"code", failure.code}};
        for (const auto& [key, value] : failure.details.items()) entry[key] = value;
        entry["path"] = failure.path;
        entry["message"] = failure.message;
        list.push_back(std::move(entry));
    }
    // A map key that failed as ill-formed UTF-8 sits in its path; write it repaired, never throw.
    return list.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

FormValidationError::FormValidationError(std::vector<Failure> failures)
    : std::runtime_error(failures.empty() ? std::string() : failures.front().message), failures_(std::move(failures)) {}

json requireValidRecord(const FormSchema& schema, const json& input) {
    FormCheck check = checkRecord(schema, input);
    // A failing check throws with every failure; a passing one returns only the schema's fields.
    if (!check.ok()) throw FormValidationError(std::move(check.failures));
    return std::move(check.record);
}

}  // namespace velmora::forms
