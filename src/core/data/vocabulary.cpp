/*
 * Parses the embedded vocabulary text once, on the first call, and serves its tables by name:
 * choices reads a table as a list of strings in stored order, and label looks a code up and
 * answers the code itself when it is absent. An unknown table name throws std::out_of_range.
 */
#include "core/data/vocabulary.h"

#include <stdexcept>

namespace velmora::vocabulary {

namespace detail {
extern const std::string_view kDocumentText;
}

const nlohmann::ordered_json& document() {
    static const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(detail::kDocumentText);
    return parsed;
}

namespace {

const nlohmann::ordered_json& table(std::string_view name) {
    const auto& doc = document();
    const auto found = doc.find(std::string(name));
    if (found == doc.end()) throw std::out_of_range("unknown vocabulary table: " + std::string(name));
    return *found;
}

}  // namespace

std::vector<std::string> choices(std::string_view list) { return table(list).get<std::vector<std::string>>(); }

std::string label(std::string_view tableName, std::string_view code) {
    const auto& labels = table(tableName);
    const auto found = labels.find(std::string(code));
    return found == labels.end() ? std::string(code) : found->get<std::string>();
}

}  // namespace velmora::vocabulary
