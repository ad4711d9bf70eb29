#include "core/reports/xlsx_writer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <xlsxwriter.h>

#include "core/reports/plain_text.h"

namespace velmora::reports {

namespace {

// Excel's limit on the characters of one cell.
constexpr std::size_t kMaxCellChars = 32767;

constexpr std::size_t index(CellFormat format) { return static_cast<std::size_t>(format); }

const char* numberFormatCode(CellFormat format) {
    switch (format) {
    case CellFormat::Yen: return YEN_FORMAT;
    case CellFormat::Count: return COUNT_FORMAT;
    case CellFormat::Percent: return PERCENT_FORMAT;
    case CellFormat::Date: return DATE_FORMAT;
    case CellFormat::General: break;
    }
    return nullptr;
}

void check(lxw_error error, std::string_view what) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

}  // namespace

// A folder only this workbook uses, removed with everything in it.
struct XlsxWorkbook::TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-xlsx-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "temporary folder");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

XlsxWorkbook::XlsxWorkbook() : dir_(std::make_unique<TempDir>()), file_(dir_->path / "book.xlsx") {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string tmp = dir_->path.string();
    options.tmpdir = const_cast<char*>(tmp.c_str());
    book_ = workbook_new_opt(file_.c_str(), &options);
    if (!book_) throw std::runtime_error("workbook could not be created");

    lxw_doc_properties properties{};
    properties.author = const_cast<char*>("VELMORA Finance");
    properties.created = std::time(nullptr);
    check(workbook_set_properties(book_, &properties), "workbook properties");

    header_ = workbook_add_format(book_);
    format_set_bold(header_);
    format_set_font_color(header_, 0xFFFFFF);
    format_set_pattern(header_, LXW_PATTERN_SOLID);
    format_set_bg_color(header_, 0x111111);
    format_set_align(header_, LXW_ALIGN_CENTER);
    format_set_align(header_, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bottom(header_, LXW_BORDER_THIN);
    format_set_bottom_color(header_, 0x444444);

    title_ = workbook_add_format(book_);
    format_set_bold(title_);
    format_set_font_size(title_, 14);
    format_set_font_color(title_, 0x111111);
    format_set_align(title_, LXW_ALIGN_VERTICAL_CENTER);

    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);

    for (const auto format : {CellFormat::Yen, CellFormat::Count, CellFormat::Percent, CellFormat::Date}) {
        columns_[index(format)] = workbook_add_format(book_);
        format_set_num_format(columns_[index(format)], numberFormatCode(format));
    }
    for (const auto format : {CellFormat::General, CellFormat::Yen, CellFormat::Count, CellFormat::Percent}) {
        lxw_format* value = workbook_add_format(book_);
        format_set_bold(value);
        format_set_align(value, LXW_ALIGN_RIGHT);
        if (const char* code = numberFormatCode(format)) format_set_num_format(value, code);
        boldValues_[index(format)] = value;
    }
}

XlsxWorkbook::~XlsxWorkbook() {
    // An unfinished workbook is still closed (so its memory is freed); the file goes with the folder.
    if (book_) workbook_close(book_);
}

XlsxSheet XlsxWorkbook::addSheet(std::string_view name) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, std::string(name).c_str());
    if (!sheet) throw std::runtime_error("worksheet could not be added: " + std::string(name));
    return XlsxSheet(*this, sheet);
}

lxw_format* XlsxWorkbook::cellFormat(CellFormat format) { return columns_[index(format)]; }

lxw_format* XlsxWorkbook::boldValueFormat(CellFormat format) {
    return boldValues_[index(format)] ? boldValues_[index(format)] : boldValues_[index(CellFormat::General)];
}

platform::Bytes XlsxWorkbook::finish() {
    lxw_workbook* book = std::exchange(book_, nullptr);
    check(workbook_close(book), "workbook could not be written");
    std::ifstream in(file_, std::ios::binary);
    platform::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) throw std::runtime_error("workbook could not be read back");
    return bytes;
}

void XlsxSheet::setRowHeight(std::uint32_t row, double height) {
    check(worksheet_set_row(sheet_, row, height, nullptr), "row height");
}

void XlsxSheet::writeText(std::uint32_t row, std::uint16_t col, std::string_view text, lxw_format* format) {
    lastRow_ = std::max<std::int64_t>(lastRow_, row);
    const std::string cell = workbookText(text, kMaxCellChars);
    // An empty text leaves the cell blank but keeps its style.
    const lxw_error error = cell.empty() ? worksheet_write_blank(sheet_, row, col, format)
                                         : worksheet_write_string(sheet_, row, col, cell.c_str(), format);
    check(error, "cell text");
}

void XlsxSheet::writeNumber(std::uint32_t row, std::uint16_t col, double value, lxw_format* format) {
    lastRow_ = std::max<std::int64_t>(lastRow_, row);
    check(worksheet_write_number(sheet_, row, col, finiteOrZero(value), format), "cell number");
}

void XlsxSheet::writeSheetTitle(std::string_view title) {
    setRowHeight(0, 28);
    const std::string text = workbookText(title, kMaxCellChars);
    check(worksheet_merge_range(sheet_, 0, 0, 0, 5, text.c_str(), book_.titleFormat()), "title");
    lastRow_ = std::max<std::int64_t>(lastRow_, 0);
}

void XlsxSheet::writeLabelledValue(std::uint32_t row, std::uint16_t labelCol, std::uint16_t valueCol,
                                   const SummaryItem& item) {
    writeText(row, labelCol, item.label, book_.boldFormat());
    writeNumber(row, valueCol, item.value, book_.boldValueFormat(item.format));
}

void XlsxSheet::writeSummaryBlock(std::string_view title, std::span<const SummaryItem> items) {
    setRowHeight(0, 26);
    writeText(0, 0, "VELMORA - " + std::string(title), book_.titleFormat());
    std::uint32_t row = 1;
    for (const auto& item : items) writeLabelledValue(row++, 0, 2, item);
}

std::uint32_t XlsxSheet::appendHeaderRow(std::span<const std::string_view> headers) {
    const auto row = static_cast<std::uint32_t>(lastRow_ + 1);
    for (std::size_t col = 0; col < headers.size(); ++col) {
        writeText(row, static_cast<std::uint16_t>(col), headers[col], book_.headerFormat());
    }
    lastRow_ = row;
    return row;
}

void XlsxSheet::appendRow(std::span<const CellValue> values, std::span<const CellFormat> formats) {
    const auto row = static_cast<std::uint32_t>(lastRow_ + 1);
    for (std::size_t col = 0; col < values.size(); ++col) {
        lxw_format* format = col < formats.size() ? book_.cellFormat(formats[col]) : nullptr;
        const auto c = static_cast<std::uint16_t>(col);
        if (const auto* text = std::get_if<std::string>(&values[col])) {
            if (!text->empty()) writeText(row, c, *text, format);
        } else if (const auto* number = std::get_if<double>(&values[col])) {
            writeNumber(row, c, *number, format);
        }
    }
    lastRow_ = row;
}

void XlsxSheet::freezeAndFilter(std::uint32_t headerRow, std::size_t headerCount) {
    if (headerCount == 0) return;
    check(worksheet_autofilter(sheet_, headerRow, 0, headerRow, static_cast<lxw_col_t>(headerCount - 1)), "filter");
    worksheet_freeze_panes(sheet_, headerRow + 1, 0);
}

void XlsxSheet::fitColumnWidths(std::span<const std::string_view> headers, std::span<const CellFormat> formats) {
    for (std::size_t col = 0; col < headers.size(); ++col) {
        const double width = static_cast<double>(std::min<std::size_t>(28, std::max<std::size_t>(10, charCount(headers[col]) + 6)));
        lxw_format* format = col < formats.size() ? book_.cellFormat(formats[col]) : nullptr;
        const auto c = static_cast<lxw_col_t>(col);
        check(worksheet_set_column(sheet_, c, c, width, format), "column width");
    }
}

}  // namespace velmora::reports
