#pragma once

#include <stdexcept>

namespace velmora::calc {

// Input that names no period, date or field the analytics know; the message says which and is
// meant for the user.
class AnalyticsInputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace velmora::calc
