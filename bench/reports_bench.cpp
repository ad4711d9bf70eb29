// The exports over the benchmark shop (100,000 order lines, all time; VELMORA_BENCH_LINES sets
// another number): the full finance workbook against libxlsxwriter alone writing the bulk of the
// same cells with the same formats, and the PDF report against cairo drawing the same strings in
// the same faces without layout. After the run a table gives both ratios, the PDF's size against
// the size with the faces embedded whole, and one export of the workbook as the program makes it
// (gathered, built, written to a file) with its peak memory above what was resident before,
// against the file's size, and whether the file holds every line.

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <xlsxwriter.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/calc/analytics.h"
#include "core/reports/export_inputs.h"
#include "generated_shop.h"
#include "memory_usage.h"
#include "ratio_reporter.h"

namespace {

using namespace velmora;

std::string fontPath(const char* face) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const auto dir = std::filesystem::path(std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
    return (dir / "fonts" / (std::string("NotoSansCJKjp-") + face + ".otf")).string();
}

const reports::ReportFontFiles& fonts() {
    static const reports::ReportFontFiles files{fontPath("Regular"), fontPath("Bold")};
    return files;
}

// The shop; its order list derives the sale lines.
const calc::LoadedData& shop() {
    static const calc::LoadedData data = bench::makeShopData();
    return data;
}

const calc::DateRange kAll = calc::allTime();

void BM_FinanceWorkbook(benchmark::State& state) {
    for (auto _ : state) {
        const auto file = reports::buildExcelWorkbook(reports::financeWorkbookInput(shop(), kAll, "VELMORA", "全期間"));
        benchmark::DoNotOptimize(file.path());
    }
}

// libxlsxwriter alone: the Sales, Expenses, Orders and Products sheets (all but a few thousand
// of the workbook's cells) with the same cells, their header rows styled, the same number
// formats, streamed the same way; sales past a sheet's last row go on a second one.
void BM_BareLibxlsxwriter(benchmark::State& state) {
    const auto& data = shop();
    for (auto _ : state) {
        const auto dir = std::filesystem::temp_directory_path() / "velmora-bench-xlsx";
        std::filesystem::create_directories(dir);
        const std::string file = (dir / "bare.xlsx").string();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        const std::string tmp = dir.string();
        options.tmpdir = const_cast<char*>(tmp.c_str());
        lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
        lxw_format* header = workbook_add_format(book);
        format_set_bold(header);
        format_set_bg_color(header, 0x111111);
        lxw_format* yen = workbook_add_format(book);
        format_set_num_format(yen, "\"¥\"#,##0;[Red]-\"¥\"#,##0");
        lxw_format* count = workbook_add_format(book);
        format_set_num_format(count, "#,##0");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "yyyy/m/d");
        const auto headers = [header](lxw_worksheet* sheet, int n) {
            for (int c = 0; c < n; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), "見出し", header);
        };

        lxw_worksheet* sales = workbook_add_worksheet(book, "Sales");
        headers(sales, 14);
        lxw_row_t row = 1;
        int salesSheets = 1;
        const auto& lines = data.orders.saleLines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (row == LXW_ROW_MAX) {
                sales = workbook_add_worksheet(book, ("Sales (" + std::to_string(++salesSheets) + ")").c_str());
                headers(sales, 14);
                row = 1;
            }
            const SaleLine l = data.orders.saleLine(*line);
            worksheet_write_string(sales, row, 0, l.date.c_str(), date);
            worksheet_write_string(sales, row, 1, l.orderNumber.c_str(), nullptr);
            worksheet_write_number(sales, row, 2, static_cast<double>(l.productId), nullptr);
            worksheet_write_number(sales, row, 3, static_cast<double>(l.quantity), count);
            const double money[] = {double(l.unitPrice), double(l.lineSubtotal), double(l.orderDiscount),
                                    double(l.shippingIncome), double(l.paymentFee)};
            for (int c = 0; c < 5; ++c)
                worksheet_write_number(sales, row, static_cast<lxw_col_t>(4 + c), money[c], yen);
            worksheet_write_string(sales, row, 9, l.channel.c_str(), nullptr);
            worksheet_write_string(sales, row, 10, l.paymentMethod.c_str(), nullptr);
            worksheet_write_string(sales, row, 11, l.customerName.c_str(), nullptr);
            worksheet_write_string(sales, row, 12, l.status.c_str(), nullptr);
            ++row;
        }
        lxw_worksheet* expenses = workbook_add_worksheet(book, "Expenses");
        headers(expenses, 11);
        row = 1;
        for (const auto& e : data.expenses) {
            worksheet_write_string(expenses, row, 0, e.expenseDate.c_str(), date);
            worksheet_write_number(expenses, row, 1, static_cast<double>(e.amount), yen);
            if (e.categoryName) worksheet_write_string(expenses, row, 2, e.categoryName->c_str(), nullptr);
            if (e.categoryKind) worksheet_write_string(expenses, row, 3, e.categoryKind->c_str(), nullptr);
            if (e.productId) worksheet_write_number(expenses, row, 6, static_cast<double>(*e.productId), nullptr);
            if (e.isCommon) worksheet_write_string(expenses, row, 8, "はい", nullptr);
            worksheet_write_string(expenses, row, 9, e.allocationMethod.c_str(), nullptr);
            ++row;
        }
        lxw_worksheet* orders = workbook_add_worksheet(book, "Orders");
        headers(orders, 13);
        row = 1;
        for (const auto& o : data.orders) {
            worksheet_write_string(orders, row, 0, o.orderNumber.c_str(), nullptr);
            worksheet_write_string(orders, row, 1, o.orderDate.c_str(), date);
            worksheet_write_string(orders, row, 2, o.status.c_str(), nullptr);
            worksheet_write_string(orders, row, 3, o.channel.c_str(), nullptr);
            worksheet_write_string(orders, row, 4, o.paymentMethod.c_str(), nullptr);
            worksheet_write_string(orders, row, 5, o.customerName.c_str(), nullptr);
            std::string items;
            for (const auto& item : o.items) {
                if (!items.empty()) items += " / ";
                items += std::to_string(item.productId) + " × " + std::to_string(item.quantity) + " @ " +
                         std::to_string(item.unitPrice);
            }
            worksheet_write_string(orders, row, 6, items.c_str(), nullptr);
            for (int c = 0; c < 5; ++c)
                worksheet_write_number(orders, row, static_cast<lxw_col_t>(7 + c), double(o.discount + c), yen);
            ++row;
        }
        lxw_worksheet* products = workbook_add_worksheet(book, "Products");
        headers(products, 11);
        row = 1;
        for (const auto& p : data.products) {
            worksheet_write_string(products, row, 0, p.productId.c_str(), nullptr);
            worksheet_write_string(products, row, 1, p.sku.c_str(), nullptr);
            worksheet_write_string(products, row, 2, p.name.c_str(), nullptr);
            worksheet_write_number(products, row, 6, static_cast<double>(p.price), yen);
            worksheet_write_string(products, row, 7, p.costMethod.c_str(), nullptr);
            worksheet_write_number(products, row, 8, 0, yen);
            worksheet_write_string(products, row, 9, p.isActive ? "有効" : "無効", nullptr);
            ++row;
        }
        workbook_close(book);
        std::filesystem::remove_all(dir);
    }
}

reports::PdfReportInput reportInput() {
    reports::PdfReportInput input =
        reports::profitLossReportInput(shop(), kAll, reports::seriesForPeriod(shop(), std::nullopt, kAll));
    input.title = "損益レポート";
    input.subtitle = "Profit & Loss Report";
    input.periodLabel = "全期間";
    input.companyName = "VELMORA";
    return input;
}

std::size_t lastPdfSize = 0;

void BM_PdfReport(benchmark::State& state) {
    for (auto _ : state) {
        const auto input = reportInput();  // the period's figures, as the export gathers them
        const auto bytes = reports::generatePdfReport(input, fonts());
        lastPdfSize = bytes.size();
    }
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// cairo alone: the report's strings drawn in the two faces at fixed places, no measuring,
// cutting or layout, into a PDF whose faces it subsets the same way.
void BM_BareCairo(benchmark::State& state) {
    const auto input = reportInput();
    std::vector<std::string> strings{input.title, input.subtitle, input.periodLabel, input.companyName};
    for (const auto& tile : input.summary) strings.insert(strings.end(), {tile.label, tile.value});
    for (const auto* table : {&*input.productTable, &*input.expenseTable}) {
        strings.insert(strings.end(), table->headers.begin(), table->headers.end());
        for (const auto& r : table->rows) strings.insert(strings.end(), r.cells.begin(), r.cells.end());
    }
    for (const auto& bar : input.bars) strings.push_back(bar.label);
    FT_Library library;
    FT_Init_FreeType(&library);
    for (auto _ : state) {
        FT_Face regular, bold;
        FT_New_Face(library, fonts().regular.c_str(), 0, &regular);
        FT_New_Face(library, fonts().bold.c_str(), 0, &bold);
        cairo_font_face_t* faces[] = {cairo_ft_font_face_create_for_ft_face(regular, 0),
                                      cairo_ft_font_face_create_for_ft_face(bold, 0)};
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, nullptr, 595.28, 841.89);
        cairo_t* cr = cairo_create(surface);
        double y = 40;
        for (std::size_t k = 0; k < strings.size(); ++k) {
            cairo_set_font_face(cr, faces[k % 2]);
            cairo_set_font_size(cr, 9);
            cairo_move_to(cr, 48 + static_cast<double>(k % 5) * 100, y);
            cairo_show_text(cr, strings[k].c_str());
            if (k % 5 == 4) y += 12;
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        for (auto* face : faces) cairo_font_face_destroy(face);
        FT_Done_Face(regular);
        FT_Done_Face(bold);
    }
    FT_Done_FreeType(library);
}

BENCHMARK(BM_FinanceWorkbook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PdfReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareCairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The PDF's size against the size it would have with both faces embedded whole.
void printPdfSize() {
    const auto whole = std::filesystem::file_size(fonts().regular) + std::filesystem::file_size(fonts().bold);
    std::printf("\nPDF size with subsets: %.1f KB; with both faces whole it would carry %.1f MB of font files more\n",
                static_cast<double>(lastPdfSize) / 1024.0, static_cast<double>(whole) / (1024.0 * 1024.0));
}

// One export of the workbook as the program makes it, its file written where a save would put
// it: the peak memory above what was resident before against the file's size, and the rows that
// an outside reader counts on the sales sheets against the shop's lines.
void exportWorkbookOnce() {
    const auto target =
        std::filesystem::temp_directory_path() / ("velmora-bench-export-" + std::to_string(::getpid()) + ".xlsx");
    const std::int64_t before = bench::residentBytes();
    bench::PeakResident peakResident;
    {
        const auto file = reports::buildExcelWorkbook(reports::financeWorkbookInput(shop(), kAll, "VELMORA", "全期間"));
        std::ofstream out(target, std::ios::binary);
        file.writeTo([&out](std::string_view piece) { out.write(piece.data(), std::streamsize(piece.size())); });
    }
    const std::int64_t peak = peakResident.stop() - before;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(target));
    std::printf(
        "\nFinance workbook: %.1f MB file; peak memory %.1f MB above the %.1f MB resident before: %.2fx the file "
        "(limit 1)\n",
        bench::megabytes(size), bench::megabytes(peak), bench::megabytes(before), double(peak) / double(size));
    // Python's zip reader counts the rows of every sheet whose name starts with "Sales" (a piece
    // keeps the last bytes of the one before, so that no row's tag is lost between them).
    const std::string count =
        "/usr/bin/python3 -c \"import sys, zipfile, re\n"
        "book = zipfile.ZipFile(sys.argv[1])\n"
        "names = re.findall(r'<sheet name=\\\"([^\\\"]*)\\\"', book.read('xl/workbook.xml').decode())\n"
        "rows = 0\n"
        "for k, name in enumerate(names):\n"
        "    if name.startswith('Sales'):\n"
        "        rows -= 1\n"
        "        tail = b''\n"
        "        with book.open('xl/worksheets/sheet%d.xml' % (k + 1)) as xml:\n"
        "            for chunk in iter(lambda: xml.read(1 << 20), b''):\n"
        "                rows += (tail + chunk).count(b'<row ')\n"
        "                tail = chunk[-4:]\n"
        "print(rows, ' / '.join(n for n in names if n.startswith('Sales')))\" '" +
        target.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(count.c_str(), "r"), pclose);
    char answer[256] = {};
    if (pipe && std::fgets(answer, sizeof answer, pipe.get())) {
        std::printf("Sales rows in the file (header rows left out) and sheets: %s", answer);
    }
    std::printf("Sale lines in the shop: %zu\n", shop().orders.saleLines().size());
    std::filesystem::remove(target);
}

void afterRun() {
    printPdfSize();
    exportWorkbookOnce();
}

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::runWithRatios(
        argc, argv, [] { shop(); },
        {{"BM_BareLibxlsxwriter", "libxlsxwriter alone", {"BM_FinanceWorkbook"}},
         {"BM_BareCairo", "cairo alone", {"BM_PdfReport"}}},
        afterRun);
}
