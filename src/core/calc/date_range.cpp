/*
 * Builds the widest text range, from year 0000 through 9999.
 */
#include "core/calc/date_range.h"

namespace velmora::calc {

DateRange allTime() { return {std::string(ALL_TIME_START), std::string(ALL_TIME_END)}; }

}  // namespace velmora::calc
