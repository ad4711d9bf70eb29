#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Japanese vocabulary of the business records: the choice lists offered by the forms and the
// labels of stored codes. The tables live in vocabulary.json, which the UI reads too.
namespace velmora::vocabulary {

/** The whole document, keys and entries in the order the forms offer them. */
const nlohmann::ordered_json& document();

/** A choice list ("SALES_CHANNELS", "PAYMENT_METHODS", "DRAW_METHODS"), in order. */
std::vector<std::string> choices(std::string_view list);

/** The label of a stored code in a label table ("ORDER_STATUS_LABELS", …); an unknown code is
 *  returned as it is. An unknown table is a programming error and throws std::out_of_range. */
std::string label(std::string_view table, std::string_view code);

}  // namespace velmora::vocabulary
