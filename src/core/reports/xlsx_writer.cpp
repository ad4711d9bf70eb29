/*
 * Writes the export workbooks through libxlsxwriter in constant-memory mode into a private
 * temporary folder, then hands the finished file back in 1 MiB pieces. XlsxWorkbook makes the
 * folder, the workbook and the shared formats once. XlsxSheet writes cells top to bottom and
 * tracks the last written row, so that appendRow can open a continuation sheet repeating the table
 * header once rowsPerSheet rows are used. finish closes the workbook and moves the folder into a
 * WorkbookFile, whose destruction removes the folder and the file. Library errors become
 * std::runtime_error through check.
 */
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

// Excel's limits on the characters of one cell and of a sheet's name.
constexpr std::size_t kMaxCellChars = 32767;
constexpr std::size_t kMaxSheetNameChars = 31;

// The finished file is handed on in pieces of this size.
constexpr std::size_t kReadPieceBytes = std::size_t(1) << 20;

// Maps a CellFormat to its slot in columns_ and boldValues_, which have one slot for each of the
// five enumerators.
constexpr std::size_t index(CellFormat format) { return static_cast<std::size_t>(format); }

// General has no code and yields nullptr, which leaves the library's default number format.
const char* numberFormatCode(CellFormat format) {
    switch (format) {
        case CellFormat::Yen:
            return YEN_FORMAT;
        case CellFormat::Count:
            return COUNT_FORMAT;
        case CellFormat::Percent:
            return PERCENT_FORMAT;
        case CellFormat::Date:
            return DATE_FORMAT;
        case CellFormat::General:
            break;
    }
    return nullptr;
}

// Every library call whose status matters goes through here, so a failure throws with the step's
// name and the library's message.
void check(lxw_error error, std::string_view what) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(what) + ": " + lxw_strerror(error));
}

// "<name> (<part>)", the name cut by whole characters where the two would pass Excel's limit.
std::string continuationName(std::string_view name, int part) {
    // Example: a 30-character name with part 2 gives the suffix " (2)" (4 characters); the loop
    // keeps characters while chars + 4 < 31, so 27 are kept and the result is exactly 31
    // characters.
    const std::string suffix = " (" + std::to_string(part) + ")";
    std::size_t kept = 0;
    // Each outer step keeps one whole UTF-8 character: the inner loop also takes the continuation
    // bytes (10xxxxxx), so a multi-byte character is never cut in half.
    for (std::size_t chars = 0; kept < name.size() && chars + suffix.size() < kMaxSheetNameChars; ++chars) {
        do ++kept;
        while (kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80);
    }
    return std::string(name.substr(0, kept)) + suffix;
}

}  // namespace

// A folder only this workbook uses, removed with everything in it.
struct WorkbookFile::Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-xlsx-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, so path receives the real folder
        // name; errno is reported when it fails.
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "temporary folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        // Uses the error_code overload so the destructor never throws; a folder that cannot be
        // removed is left behind.
        std::filesystem::remove_all(path, ignored);
    }
};

WorkbookFile::WorkbookFile(std::unique_ptr<Folder> folder, std::filesystem::path file)
    : folder_(std::move(folder)), file_(std::move(file)) {}
// Defaulted here, where Folder is a complete type, because unique_ptr<Folder> needs that complete
// type to destroy or move it.
WorkbookFile::~WorkbookFile() = default;
WorkbookFile::WorkbookFile(WorkbookFile&&) noexcept = default;
WorkbookFile& WorkbookFile::operator=(WorkbookFile&&) noexcept = default;

void WorkbookFile::writeTo(const platform::ByteSink& write) const {
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw std::runtime_error("workbook could not be read back");
    std::vector<char> piece(kReadPieceBytes);
    // The last partial read sets failbit but still has gcount > 0, so its bytes are passed on
    // before the loop ends. For example, a 2.5 MiB file goes out as 1, 1 and 0.5 MiB.
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        write(std::string_view(piece.data(), std::size_t(in.gcount())));
    }
    // bad() alone marks a real read error; eof and failbit are the normal end of the loop.
    if (in.bad()) throw std::runtime_error("workbook could not be read back");
}

XlsxWorkbook::XlsxWorkbook(std::uint32_t rowsPerSheet)
    : dir_(std::make_unique<WorkbookFile::Folder>()), file_(dir_->path / "book.xlsx"), rowsPerSheet_(rowsPerSheet) {
    lxw_workbook_options options{};
    // Constant memory writes rows out as they go, which is why sheets must be filled top to
    // bottom. tmpdir puts the library's own scratch files inside the folder that is removed later.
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

    // Only these four get column formats. The General slot stays null, so cellFormat(General)
    // returns nullptr and such columns keep the default format.
    for (const auto format : {CellFormat::Yen, CellFormat::Count, CellFormat::Percent, CellFormat::Date}) {
        columns_[index(format)] = workbook_add_format(book_);
        format_set_num_format(columns_[index(format)], numberFormatCode(format));
    }
    // Date has no bold value format; boldValueFormat falls back to the General one for it.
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
    std::string text(name);
    lxw_worksheet* sheet = addWorksheet(text);
    return XlsxSheet(*this, sheet, std::move(text));
}

lxw_worksheet* XlsxWorkbook::addWorksheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
    if (!sheet) throw std::runtime_error("worksheet could not be added: " + name);
    return sheet;
}

lxw_format* XlsxWorkbook::cellFormat(CellFormat format) { return columns_[index(format)]; }

lxw_format* XlsxWorkbook::boldValueFormat(CellFormat format) {
    return boldValues_[index(format)] ? boldValues_[index(format)] : boldValues_[index(CellFormat::General)];
}

WorkbookFile XlsxWorkbook::finish() {
    // book_ is nulled before closing, so the destructor never closes it a second time, even when
    // check throws.
    lxw_workbook* book = std::exchange(book_, nullptr);
    check(workbook_close(book), "workbook could not be written");
    // The folder moves to the WorkbookFile, so it now outlives this workbook.
    return WorkbookFile(std::move(dir_), file_);
}

void XlsxSheet::setRowHeight(std::uint32_t row, double height) {
    check(worksheet_set_row(sheet_, row, height, nullptr), "row height");
}

void XlsxSheet::writeText(std::uint32_t row, std::uint16_t col, std::string_view text, lxw_format* format) {
    // Takes the maximum, so writing into an earlier row never moves the table position back.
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
    // Merges row 0, columns 0 to 5 (A1:F1).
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
    // Items start on row 1, label in column 0 and value in column 2, and advance lastRow_ through
    // writeText and writeNumber.
    for (const auto& item : items) writeLabelledValue(row++, 0, 2, item);
}

void XlsxSheet::startTable(std::span<const std::string_view> headers, std::span<const CellFormat> formats) {
    headers_.assign(headers.begin(), headers.end());
    formats_.assign(formats.begin(), formats.end());
    writeTableHeader();
}

void XlsxSheet::writeTableHeader() {
    // The views point into headers_, which stays unchanged while they are used.
    const std::vector<std::string_view> headers(headers_.begin(), headers_.end());
    // On a fresh continuation sheet lastRow_ is -1, so the header lands on row 0.
    const auto row = static_cast<std::uint32_t>(lastRow_ + 1);
    for (std::size_t col = 0; col < headers.size(); ++col) {
        writeText(row, static_cast<std::uint16_t>(col), headers[col], book_.headerFormat());
    }
    lastRow_ = row;
    if (!headers.empty()) {
        const auto lastCol = static_cast<lxw_col_t>(headers.size() - 1);
        check(worksheet_autofilter(sheet_, row, 0, row, lastCol), "filter");
        // Freezes every row down to and including the header.
        worksheet_freeze_panes(sheet_, row + 1, 0);
    }
    fitColumnWidths(headers, formats_);
}

void XlsxSheet::continueOnNextSheet() {
    // part_ is raised first, so the first continuation sheet is " (2)".
    sheet_ = book_.addWorksheet(continuationName(name_, ++part_));
    lastRow_ = -1;
    writeTableHeader();
}

void XlsxSheet::appendRow(std::span<const CellValue> values) {
    // The header and any rows above the table count toward the limit. With rowsPerSheet 3, the
    // header takes row 0 and data takes rows 1 and 2; the third data row opens "(2)" and goes on
    // row 1, under its header.
    if (lastRow_ + 1 >= std::int64_t(book_.rowsPerSheet())) continueOnNextSheet();
    const auto row = static_cast<std::uint32_t>(lastRow_ + 1);
    for (std::size_t col = 0; col < values.size(); ++col) {
        lxw_format* format = col < formats_.size() ? book_.cellFormat(formats_[col]) : nullptr;
        const auto c = static_cast<std::uint16_t>(col);
        if (const auto* text = std::get_if<std::string>(&values[col])) {
            // Empty text and std::monostate write no cell, but the row is still used.
            if (!text->empty()) writeText(row, c, *text, format);
        } else if (const auto* number = std::get_if<double>(&values[col])) {
            writeNumber(row, c, *number, format);
        }
    }
    lastRow_ = row;
}

void XlsxSheet::fitColumnWidths(std::span<const std::string_view> headers, std::span<const CellFormat> formats) {
    for (std::size_t col = 0; col < headers.size(); ++col) {
        const double width =
            static_cast<double>(std::min<std::size_t>(28, std::max<std::size_t>(10, charCount(headers[col]) + 6)));
        lxw_format* format = col < formats.size() ? book_.cellFormat(formats[col]) : nullptr;
        const auto c = static_cast<lxw_col_t>(col);
        check(worksheet_set_column(sheet_, c, c, width, format), "column width");
    }
}

}  // namespace velmora::reports
