#include "core/reports/pdf_report.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "export_files.h"

namespace velmora::reports {
namespace {

using testing::runCommand;
using testing::TempFile;

const ReportFontFiles kFonts{VELMORA_TEST_RESOURCE_DIR "/fonts/NotoSansCJKjp-Regular.otf",
                             VELMORA_TEST_RESOURCE_DIR "/fonts/NotoSansCJKjp-Bold.otf"};

class PdfReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveTool("pdfinfo") || !testing::haveTool("pdftotext") || !testing::haveTool("pdffonts")) {
            GTEST_SKIP() << "poppler-utils (pdfinfo, pdffonts, pdftotext) is not installed";
        }
    }

    static std::string tool(const std::string& name, const platform::Bytes& pdf, const std::string& options = "") {
        const TempFile file(pdf, "report.pdf");
        return runCommand(name + " " + options + " '" + file.path() + "' " + (name == "pdftotext" ? "-" : ""));
    }
};

PdfReportInput report() {
    PdfReportInput in;
    in.title = "月次レポート";
    in.subtitle = "Profit & Loss Report";
    in.periodLabel = "2026年3月1日 〜 2026年3月31日";
    in.companyName = "テスト商店";
    in.summary = {{"総売上", "¥10,300", "default"}, {"総経費", "¥1,200", "default"}, {"粗利益", "¥7,300", "emerald"},
                  {"純利益", "-¥100", "red"},       {"利益率", "-0.97%", "default"}, {"販売個数", "5個", "default"},
                  {"七枚目", "7", "orange"}};
    in.productTable = PdfReportTable{{"商品", "SKU", "売上", "原価", "利益率"},
                                     {{{"Tシャツ", "T-1", "¥10,000", "¥1,200", "70.00%"}, "default"},
                                      {{"商品 #99", "", "¥100", "¥0", "-5.00%"}, "red"}},
                                     {}};
    in.expenseTable = PdfReportTable{{"カテゴリー", "金額", "割合"}, {}, {}};
    for (int day = 1; day <= 24; ++day) {
        in.bars.push_back({"03-" + std::to_string(day), day * 1000, day * 300, day % 3 == 0 ? -500 : day * 200});
    }
    in.notes = {"今月の前月比は売上 +12.50% です（詳細はアプリで確認）"};
    return in;
}

// A table's fold as the exports build it, standing for the rows from `first` on.
PdfTableRow foldOf(const PdfReportTable& table, std::size_t first) {
    PdfTableRow row{table.rows[first].cells, "default"};
    row.cells[0] = foldedRowsLabel(table.rows.size() - first);
    return row;
}

// A month as the reports screen hands it over: six tiles (or more), a product table and an expense
// table of the given lengths, each folding what does not fit, the last 24 days as bars and the
// month-over-month note.
PdfReportInput month(int products, int categories, int tiles = 6) {
    PdfReportInput in;
    in.title = "月次レポート";
    in.subtitle = "Monthly Financial Report";
    in.periodLabel = "2026年12月1日 〜 2026年12月31日";
    in.companyName = "テスト商店";
    in.summary = {{"総売上", "¥310,300", "default"}, {"総経費", "¥41,200", "default"},
                  {"粗利益", "¥197,300", "emerald"}, {"純利益", "¥156,100", "emerald"},
                  {"利益率", "50.31%", "default"},   {"販売個数", "105個", "default"}};
    for (int k = 7; k <= tiles; ++k) in.summary.push_back({"指標" + std::to_string(k), "1", "default"});
    in.productTable = PdfReportTable{{"商品", "SKU", "売上", "原価", "利益率"}, {}, {}};
    for (int k = 1; k <= products; ++k) {
        in.productTable->rows.push_back(
            {{"商品" + std::to_string(k), "SKU-" + std::to_string(k), "¥62,060", "¥22,000", "40.12%"}});
    }
    in.productTable->foldFrom = [table = *in.productTable](std::size_t first) { return foldOf(table, first); };
    in.expenseTable = PdfReportTable{{"カテゴリー", "金額", "割合"}, {}, {}};
    for (int k = 1; k <= categories; ++k)
        in.expenseTable->rows.push_back({{"経費" + std::to_string(k), "¥10,300", "25.00%"}});
    in.expenseTable->foldFrom = [table = *in.expenseTable](std::size_t first) { return foldOf(table, first); };
    for (int day = 8; day <= 31; ++day) {
        in.bars.push_back({"12-" + std::to_string(day), day * 1000, day * 300, day % 7 == 0 ? -500 : day * 200});
    }
    in.notes = {"今月の前月比は売上 +12.50% です（詳細はアプリで確認）"};
    return in;
}

// A word of pdftotext -bbox: its text and box, y from the top of the page.
struct Word {
    std::string text;
    double top;
    double bottom;
};

std::vector<Word> words(const std::string& bbox) {
    std::vector<Word> found;
    const std::regex word(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it) {
        found.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return found;
}

// pdftotext's boxes span the face's line ascent and descent (1.16 and 0.288 of the size); its
// glyphs stand in the em box from 0.88 above the baseline to 0.12 below. From the top of the page:
double baseline(const Word& word) { return word.bottom - 0.288 * (word.bottom - word.top) / 1.448; }
double glyphBottom(const Word& word) { return baseline(word) + 0.12 * (word.bottom - word.top) / 1.448; }
double glyphTop(const Word& word) { return baseline(word) - 0.88 * (word.bottom - word.top) / 1.448; }

const Word& wordOf(const std::vector<Word>& all, const std::string& text) {
    const auto found = std::find_if(all.begin(), all.end(), [&](const Word& w) { return w.text == text; });
    if (found == all.end()) throw std::runtime_error("no word " + text);
    return *found;
}

// The words drawn above the footer's line (baseline 32 points up) keep their glyphs clear of
// the footer's; the words on that line are the footer's text.
void expectContentAboveTheFooter(const std::vector<Word>& all) {
    const double footerBaseline = 841.89 - 32;
    std::string footer;
    for (const Word& word : all) {
        if (std::abs(baseline(word) - footerBaseline) < 0.5) {
            footer += word.text;
            continue;
        }
        EXPECT_LE(glyphBottom(word), footerBaseline - 0.88 * 7) << word.text << " reaches into the footer";
    }
    EXPECT_TRUE(footer.starts_with("作成日時:")) << footer;
}

TEST_F(PdfReportTest, IsOneA4PageWithBothFacesEmbeddedAsSubsets) {
    const platform::Bytes pdf = generatePdfReport(report(), kFonts);
    const std::string info = tool("pdfinfo", pdf);
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         VELMORA Finance"), std::string::npos) << info;

    const std::string fonts = tool("pdffonts", pdf);
    std::istringstream lines(fonts);
    std::string line;
    std::vector<std::string> faces;
    while (std::getline(lines, line)) {
        if (line.find("NotoSansCJK") == std::string::npos) continue;
        faces.push_back(line);
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z]{6}\+NotoSansCJK)"))) << line;  // a subset tag
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(yes\s+yes\s+(yes|no)\s+\d+\s+\d+\s*$)"))) << line;  // emb sub
    }
    ASSERT_EQ(faces.size(), 2u) << fonts;
    EXPECT_NE(fonts.find("Regular"), std::string::npos);
    EXPECT_NE(fonts.find("Bold"), std::string::npos);
    // Subsets: the two whole faces would weigh over 30 MB; the subsets keep the faces' shared
    // drawing routines, about 0.9 MB each.
    EXPECT_LT(pdf.size(), 3u * 1024u * 1024u);

    const std::string text = tool("pdftotext", pdf);
    for (const char* expected :
         {"テスト商店", "月次レポート", "VELMORA FINANCE", "PROFIT & LOSS REPORT", "商品別売上", "経費内訳",
          "売上・経費・利益の推移", "注記", "七枚目", "今月の前月比は売上 +12.50% です",
          "作成日時: 2026年3月1日 〜 2026年3月31日 ・ VELMORA Finance により自動生成"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST_F(PdfReportTest, NotesThatDoNotFitEndInALineSayingSoAboveTheFooter) {
    PdfReportInput in = month(60, 0);
    in.notes.assign(40, "注記の行");
    const platform::Bytes pdf = generatePdfReport(in, kFonts);
    EXPECT_NE(tool("pdfinfo", pdf).find("Pages:           1"), std::string::npos);

    const std::string text = tool("pdftotext", pdf);
    EXPECT_NE(text.find("注記の行"), std::string::npos);
    EXPECT_NE(text.find("…"), std::string::npos);
    // The notes take their room before the tables' further rows: the product table folds at its
    // first row.
    EXPECT_NE(text.find(foldedRowsLabel(60)), std::string::npos) << text;
    EXPECT_EQ(text.find("商品1\n"), std::string::npos);

    expectContentAboveTheFooter(words(tool("pdftotext", pdf, "-bbox")));
}

TEST_F(PdfReportTest, ATableThatMustFoldWithoutAFoldedRowIsRefused) {
    PdfReportInput in = month(30, 0);
    in.productTable->foldFrom = nullptr;
    EXPECT_THROW(generatePdfReport(in, kFonts), std::invalid_argument);
    in.productTable->rows.resize(3);  // all of them fit: no fold needed
    EXPECT_NO_THROW(generatePdfReport(in, kFonts));
}

// Each table keeps its first row, then the chart and the note take their place, then the
// tables' further rows go in turn to the table showing fewer; the rows that do not fit are
// folded into the table's last row. Only a section with no room at all is left out.
TEST_F(PdfReportTest, AMonthFoldsItsTablesToKeepTheChartAndTheNote) {
    const std::string chart = "売上・経費・利益の推移";
    const std::string note = "今月の前月比は売上 +12.50% です（詳細はアプリで確認）";
    struct Case {
        int products;
        int categories;
        int tiles;
        bool chartShown;
        bool noteShown;
        int productsShown;    // rows of their own; a fold after them when fewer than the products
        int categoriesShown;  // likewise; -1: the table is left out
    };
    const Case cases[] = {{5, 0, 6, true, true, 5, 0},      {5, 1, 6, true, true, 5, 1},
                          {5, 3, 6, true, true, 2, 3},      {5, 11, 6, true, true, 2, 2},
                          {20, 0, 6, true, true, 5, 0},     {20, 8, 6, true, true, 2, 2},
                          {20, 11, 6, true, true, 2, 2},    {20, 11, 15, false, true, 1, 1},
                          {20, 11, 18, false, false, 1, 1}, {20, 11, 21, false, true, 0, -1}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.products) + " products, " + std::to_string(c.categories) +
                                  " categories, " + std::to_string(c.tiles) + " tiles";
        const platform::Bytes pdf = generatePdfReport(month(c.products, c.categories, c.tiles), kFonts);
        const std::string text = tool("pdftotext", pdf);
        const std::vector<Word> all = words(tool("pdftotext", pdf, "-bbox"));
        const auto drawn = [&](const std::string& word) {
            return std::any_of(all.begin(), all.end(), [&](const Word& w) { return w.text == word; });
        };
        EXPECT_EQ(text.find(chart) != std::string::npos, c.chartShown) << label;
        EXPECT_EQ(drawn("12-31"), c.chartShown) << label;  // the last bar's label
        EXPECT_EQ(drawn("利益"), c.chartShown) << label;   // the legend's last word
        EXPECT_EQ(text.find(note) != std::string::npos, c.noteShown) << label;
        const auto expectRows = [&](const std::string& name, int total, int shown) {
            for (int k = 1; k <= total; ++k) {
                EXPECT_EQ(drawn(name + std::to_string(k)), k <= shown) << label << ": " << name << k;
            }
            EXPECT_EQ(drawn(foldedRowsLabel(static_cast<std::size_t>(total - shown))), shown < total)
                << label << ": " << name;
        };
        expectRows("商品", c.products, c.productsShown);
        EXPECT_EQ(drawn("経費内訳"), c.categoriesShown >= 0) << label;
        if (c.categoriesShown >= 0) expectRows("経費", c.categories, c.categoriesShown);
        EXPECT_FALSE(drawn("…")) << label;
        expectContentAboveTheFooter(all);
    }
}

TEST_F(PdfReportTest, TheTitleStandsClearOfThePeriodLineAndTheTilesKeepTheirPlace) {
    const std::vector<Word> all = words(tool("pdftotext", generatePdfReport(month(5, 1), kFonts), "-bbox"));
    const Word& title = wordOf(all, "月次レポート");
    const Word& period = wordOf(all, "2026年12月1日");
    const Word& tile = wordOf(all, "総売上");
    EXPECT_GE(title.top, period.bottom);
    EXPECT_GE(glyphTop(title) - glyphBottom(period), 8);
    EXPECT_LT(title.bottom, tile.top);
    // The first tile's label on y - 20 under the tiles' top, 46 + 30 below the header's.
    EXPECT_NEAR(baseline(tile), 48 + 46 + 30 + 20, 0.01);
}

TEST_F(PdfReportTest, UserTextIsDrawnPlainAndCutToItsPlace) {
    PdfReportInput in = report();
    in.companyName = "<b>Bold</b> & <i>co</i>";
    in.productTable->rows[0].cells[0] = std::string(10000, 'W');
    in.productTable->rows[1].cells[0] = "bad \xFF\xFE bytes";
    const platform::Bytes pdf = generatePdfReport(in, kFonts);
    const std::string text = tool("pdftotext", pdf);
    EXPECT_NE(text.find("<b>Bold</b> & <i>co</i>"), std::string::npos) << text;
    EXPECT_NE(text.find("bad"), std::string::npos);
    EXPECT_NE(text.find("WWW…"), std::string::npos);
    EXPECT_EQ(text.find(std::string(100, 'W')), std::string::npos);  // cut to its column
}

TEST_F(PdfReportTest, ARowWithACharacterNoRendererTakesKeepsItsOtherCells) {
    const char* names[] = {"名前\xEF\xBF\xBEです", "名前\xEF\xBF\xBFです", "名前\x01です", "名前\xED\xA0\x80です"};
    for (const char* name : names) {
        PdfReportInput in = report();
        in.productTable->rows[0].cells = {name, "SKU-X9", "¥12,345", "¥6,789", "54.32%"};
        in.notes = {std::string("注記") + name};
        const std::string text = tool("pdftotext", generatePdfReport(in, kFonts));
        for (const char* cell : {"名前", "です", "SKU-X9", "¥12,345", "¥6,789", "54.32%", "商品 #99"}) {
            EXPECT_NE(text.find(cell), std::string::npos) << name << ": " << cell << "\n" << text;
        }
        EXPECT_NE(text.find("注記名前"), std::string::npos) << text;
    }
}

TEST_F(PdfReportTest, RequiresTheRegularFaceAndDoesWithoutTheBoldOne) {
    EXPECT_THROW(generatePdfReport(report(), {"/nonexistent/Regular.otf", kFonts.bold}), std::runtime_error);
    const platform::Bytes pdf = generatePdfReport(report(), {kFonts.regular, "/nonexistent/Bold.otf"});
    const std::string fonts = tool("pdffonts", pdf);
    EXPECT_NE(fonts.find("Regular"), std::string::npos);
    EXPECT_EQ(fonts.find("Bold"), std::string::npos);
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<platform::Bytes*>(closure)->insert(static_cast<platform::Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

platform::Bytes pngOf(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    platform::Bytes bytes;
    cairo_surface_write_to_png_stream(surface, appendPng, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

TEST_F(PdfReportTest, EmbedsAPngOrJpegLogoAndFallsBackToThePlaceholder) {
    if (!testing::haveTool("pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
    // Start of image, a baseline frame header of 8 by 8 in three components, end of image.
    const platform::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03,
                               0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
    platform::Bytes hugePng = pngOf(2, 2);
    hugePng[16] = 0x7F;  // the header now announces a width beyond the limit
    struct Case {
        const char* name;
        std::optional<platform::Bytes> logo;
        std::string imageType;  // empty: the placeholder, no image
    };
    const Case cases[] = {{"png", pngOf(40, 20), "image"},
                          {"jpeg", jpeg, "jpeg"},
                          {"none", std::nullopt, ""},
                          {"garbage", platform::Bytes{'G', 'I', 'F', '8'}, ""},
                          {"oversized png", hugePng, ""}};
    for (const auto& c : cases) {
        PdfReportInput in = report();
        in.logoBytes = c.logo;
        const platform::Bytes pdf = generatePdfReport(in, kFonts);
        const std::string images = tool("pdfimages", pdf, "-list");
        const std::string text = tool("pdftotext", pdf);
        // Two heading lines, then one line per image.
        const auto imageRows = std::count(images.begin(), images.end(), '\n') - 2;
        if (c.imageType.empty()) {
            EXPECT_EQ(imageRows, 0) << c.name << images;
            EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\s)VEL(\\s|$)"))) << c.name;
        } else {
            EXPECT_EQ(imageRows, 1) << c.name << images;
            EXPECT_NE(images.find(" " + c.imageType + " "), std::string::npos) << c.name << images;
        }
    }
}

}  // namespace
}  // namespace velmora::reports
