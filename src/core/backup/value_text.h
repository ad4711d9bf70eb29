#pragma once

#include <string>
#include <string_view>

namespace velmora::backup {

// The text a number or date is read from: the cell after Unicode compatibility normalisation
// (NFKC: full-width digits and signs become ASCII ones), with each character that is still not
// ASCII written as "$" when it is a currency sign and every run of the others as one "?". The
// readers look only at ASCII digits, separators and signs, so nothing they see is lost. ASCII
// cells are returned as they are; others are made in `buffer`, a piece at a time, so a long cell
// costs about its own size once more and never its UTF-16 form.
std::string_view valueText(std::string_view cell, std::string& buffer);

}  // namespace velmora::backup
