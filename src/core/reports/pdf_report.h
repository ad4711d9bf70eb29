#pragma once

// The one-page A4 report: logo and company, title, key-figure tiles, product and expense tables,
// trend bars, notes and footer, drawn with cairo and pango in Noto Sans CJK JP.

#include <cstdint>
#include <functional>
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
    // The one row that stands for rows[first] and every row after it when the page cannot hold
    // them all: foldedRowsLabel of their count and their sums, so the table still adds up.
    // Required of a table whose rows may not all fit.
    std::function<PdfTableRow(std::size_t first)> foldFrom;
};

// "その他（N件）".
std::string foldedRowsLabel(std::size_t count);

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
// drawn. All user text is drawn as plain text; text wider than its place is cut with "…".
// Above the footer, each table keeps at least its first row, then the chart and the notes come,
// then the tables' further rows, given in turn to the table showing fewer; the rows of a table
// that do not fit are folded into its last row (foldFrom). A section with no room left is left
// out, and notes that do not all fit end in a line "…". Throws std::invalid_argument for a table
// that must fold and has no foldFrom, std::runtime_error when the regular font cannot be used or
// the document cannot be written.
platform::Bytes generatePdfReport(const PdfReportInput& input, const ReportFontFiles& fonts);

}  // namespace velmora::reports
