#pragma once

// User text and figures as the export files carry them: never markup, never broken bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::reports {

// The text with ill-formed UTF-8 replaced by U+FFFD, and so are control characters other than
// tab, line feed and carriage return and the noncharacters U+FFFE and U+FFFF, which no text
// renderer or XML document may be handed.
std::string plainText(std::string_view text);

// The text as a workbook cell holds it: well-formed UTF-8 (ill-formed sequences, encoded
// surrogates among them, replaced by U+FFFD), at most `maxChars` characters as `truncateChars`
// cuts it, and every character that an XML 1.0 document cannot carry unchanged (control
// characters other than tab and line feed, the carriage return that readers turn into a line
// feed, U+FFFE and U+FFFF) written as the workbook format's escape "_xHHHH_". An underscore that
// would start such an escape is written "_x005F_", so a reader gets the text back as it was.
std::string workbookText(std::string_view text, std::size_t maxChars);

// At most `maxChars` characters: a longer text keeps its first maxChars - 1 and ends with "…".
std::string truncateChars(std::string_view text, std::size_t maxChars);

// The number of characters (code points) of well-formed UTF-8.
std::size_t charCount(std::string_view text);

// 0 for NaN and the infinities, the number otherwise.
double finiteOrZero(double value);

}  // namespace velmora::reports
