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

// The rows a worksheet holds at most.
inline constexpr std::uint32_t MAX_SHEET_ROWS = 1'048'576;

class XlsxWorkbook;

// One sheet, written top to bottom: every append goes into the row below the last one written.
// A table's rows that do not fit continue on sheets of the same name with " (2)", " (3)" … after
// it, each starting with the table's header row.
class XlsxSheet {
public:
    XlsxSheet(XlsxWorkbook& book, lxw_worksheet* sheet, std::string name)
        : book_(book), sheet_(sheet), name_(std::move(name)) {}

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
    void writeLabelledValue(std::uint32_t row, std::uint16_t labelCol, std::uint16_t valueCol, const SummaryItem& item);

    // A table below the last written row: its header row, each cell in the header style, with an
    // auto filter over it, the rows down to it frozen and the columns fitted to it. The rows that
    // appendRow then adds are shown in the columns' formats.
    void startTable(std::span<const std::string_view> headers, std::span<const CellFormat> formats);
    // One data row of the table below the last written row, on a continuation sheet when this
    // one is full.
    void appendRow(std::span<const CellValue> values);

    // Column n as wide as min(28, max(10, characters of header n + 6)), in the column's format.
    void fitColumnWidths(std::span<const std::string_view> headers, std::span<const CellFormat> formats = {});

private:
    void writeTableHeader();
    void continueOnNextSheet();

    XlsxWorkbook& book_;
    lxw_worksheet* sheet_;
    std::string name_;
    int part_ = 1;  // the sheet of the name that rows go to: 1, then 2 for " (2)" …
    std::vector<std::string> headers_;
    std::vector<CellFormat> formats_;
    std::int64_t lastRow_ = -1;
};

// A finished workbook: its file in a private temporary folder, removed with it.
class WorkbookFile {
public:
    struct Folder;
    WorkbookFile(std::unique_ptr<Folder> folder, std::filesystem::path file);
    ~WorkbookFile();
    WorkbookFile(WorkbookFile&&) noexcept;
    WorkbookFile& operator=(WorkbookFile&&) noexcept;

    const std::filesystem::path& path() const { return file_; }
    // The file's bytes handed to `write` in pieces, so that they are never held whole; throws
    // std::runtime_error when the file cannot be read.
    void writeTo(const platform::ByteSink& write) const;

private:
    std::unique_ptr<Folder> folder_;
    std::filesystem::path file_;
};

class XlsxWorkbook {
public:
    // A workbook written through a private temporary folder, rows streamed to it as they come
    // (each row complete before the next, every sheet top to bottom), at most `rowsPerSheet`
    // rows on a sheet.
    explicit XlsxWorkbook(std::uint32_t rowsPerSheet = MAX_SHEET_ROWS);
    ~XlsxWorkbook();
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    XlsxSheet addSheet(std::string_view name);
    // Closes the workbook and hands over its file; throws std::runtime_error with the library's
    // message when it cannot be written.
    WorkbookFile finish();

    std::uint32_t rowsPerSheet() const { return rowsPerSheet_; }
    lxw_worksheet* addWorksheet(const std::string& name);
    lxw_format* cellFormat(CellFormat format);
    lxw_format* headerFormat() { return header_; }
    lxw_format* titleFormat() { return title_; }
    lxw_format* boldFormat() { return bold_; }
    lxw_format* boldValueFormat(CellFormat format);

private:
    std::unique_ptr<WorkbookFile::Folder> dir_;
    std::filesystem::path file_;
    std::uint32_t rowsPerSheet_;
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
