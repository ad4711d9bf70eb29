#pragma once

// A thin owner of one libxlsxwriter workbook: the formats the export workbooks share, the
// sheet helpers they are built from, and the finished file as bytes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/platform/platform.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace velmora::reports {

// How a column's values are shown.
enum class CellFormat { General, Yen, Count, Percent, Date };

// A cell's value: a text or a number (no value writes nothing).
using CellValue = std::variant<std::monostate, std::string, double>;

struct SummaryItem {
    std::string label;
    double value = 0;
    CellFormat format = CellFormat::Yen;
};

class XlsxWorkbook;

// One sheet, written top to bottom: every append goes into the row below the last one written.
class XlsxSheet {
public:
    XlsxSheet(XlsxWorkbook& book, lxw_worksheet* sheet) : book_(book), sheet_(sheet) {}

    // Row `row` (0-based) is `height` points high; call before writing into it.
    void setRowHeight(std::uint32_t row, double height);
    void writeText(std::uint32_t row, std::uint16_t col, std::string_view text, lxw_format* format);
    void writeNumber(std::uint32_t row, std::uint16_t col, double value, lxw_format* format);

    // The title in A1 over A1:F1, bold, size 14, row 28 high.
    void writeSheetTitle(std::string_view title);
    // "VELMORA - <title>" in A1 (row 26 high), then one row per item from row 2: the label in A,
    // the value in C, both bold.
    void writeSummaryBlock(std::string_view title, std::span<const SummaryItem> items);
    // A label in column `labelCol` and its value in `valueCol`, both bold, on row `row`.
    void writeLabelledValue(std::uint32_t row, std::uint16_t labelCol, std::uint16_t valueCol,
                            const SummaryItem& item);

    // The header row below the last written row, each cell in the header style; returns its row.
    std::uint32_t appendHeaderRow(std::span<const std::string_view> headers);
    // One data row below the last written row, each value in its column's format.
    void appendRow(std::span<const CellValue> values, std::span<const CellFormat> formats);

    // Auto filter over the header row, rows down to the header frozen.
    void freezeAndFilter(std::uint32_t headerRow, std::size_t headerCount);
    // Column n as wide as min(28, max(10, characters of header n + 6)), in the column's format.
    void fitColumnWidths(std::span<const std::string_view> headers, std::span<const CellFormat> formats = {});

private:
    XlsxWorkbook& book_;
    lxw_worksheet* sheet_;
    std::int64_t lastRow_ = -1;
};

class XlsxWorkbook {
public:
    // A workbook written through a private temporary folder, rows streamed as they come.
    XlsxWorkbook();
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    XlsxSheet addSheet(std::string_view name);
    // Closes the workbook and returns the .xlsx file's bytes; throws std::runtime_error with
    // the library's message when it cannot be written.
    platform::Bytes finish();

    lxw_format* cellFormat(CellFormat format);
    lxw_format* headerFormat() { return header_; }
    lxw_format* titleFormat() { return title_; }
    lxw_format* boldFormat() { return bold_; }
    lxw_format* boldValueFormat(CellFormat format);

private:
    struct TempDir;
    std::unique_ptr<TempDir> dir_;
    std::filesystem::path file_;
    lxw_workbook* book_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* title_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* columns_[5] = {};
    lxw_format* boldValues_[5] = {};
};

// The number format codes of the export workbooks.
inline constexpr const char* YEN_FORMAT = "\"¥\"#,##0;[Red]-\"¥\"#,##0";
inline constexpr const char* COUNT_FORMAT = "#,##0";
inline constexpr const char* PERCENT_FORMAT = "0.00%";
inline constexpr const char* DATE_FORMAT = "yyyy/m/d";

}  // namespace velmora::reports
