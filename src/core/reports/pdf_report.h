#pragma once

// The one-page A4 report: logo and company, title, key-figure tiles, product and expense tables,
// trend bars, notes and footer, drawn with cairo and pango in Noto Sans CJK JP.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/data/records.h"
#include "core/platform/platform.h"

namespace velmora::reports {

// The largest logo file read and decoded.
inline constexpr std::uint64_t MAX_LOGO_FILE_BYTES = 20ull * 1024 * 1024;

// "default", "emerald", "red" or "orange"; any other text draws like "default".
using Tone = std::string;

struct PdfSummaryTile {
    std::string label;
    std::string value;  // already formatted
    Tone tone = "default";
};

struct PdfTableRow {
    std::vector<std::string> cells;  // already formatted, one per header
    Tone tone = "default";
};

struct PdfReportTable {
    std::vector<std::string> headers;
    std::vector<PdfTableRow> rows;
};

struct PdfTrendBar {
    std::string label;
    Yen revenue = 0;
    Yen expense = 0;
    Yen profit = 0;
};

struct PdfReportInput {
    std::string title;
    std::string subtitle;  // drawn upper-cased
    std::string periodLabel;
    std::string companyName;
    std::optional<platform::Bytes> logoBytes;  // PNG or JPEG
    std::vector<PdfSummaryTile> summary;
    std::optional<PdfReportTable> productTable;
    std::optional<PdfReportTable> expenseTable;
    std::vector<PdfTrendBar> bars;
    std::vector<std::string> notes;
};

// The font files on disk. The regular face is required; without a usable bold face the regular
// one sets the bold texts.
struct ReportFontFiles {
    std::string regular;
    std::string bold;
};

// The resource files "fonts/NotoSansCJKjp-Regular.otf" and "-Bold.otf" of the platform.
ReportFontFiles reportFontFiles(platform::Platform& platform);

// The report as the bytes of a PDF document. The fonts are embedded as subsets of the glyphs
// drawn. All user text is drawn as plain text; text wider than its place is cut with "…", and
// what does not fit above the footer is cut at a whole row, a last row "…" saying so. Throws
// std::runtime_error when the regular font cannot be used or the document cannot be written.
platform::Bytes generatePdfReport(const PdfReportInput& input, const ReportFontFiles& fonts);

}  // namespace velmora::reports
