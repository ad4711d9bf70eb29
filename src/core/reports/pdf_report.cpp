/*
 * Draws a one-page A4 profit and loss report as PDF bytes with cairo and Pango. generatePdfReport
 * loads the report's own fonts and opens a PDF surface that streams into a byte vector.
 * ReportLayout then draws from top to bottom through Page, which turns the report's lower-left,
 * y-up coordinates into cairo's and sets each text as one line, cut to a width where one is given.
 * The header and summary tiles come first. planSections then works out, with lowestInk repeating
 * the drawing's steps, how many table rows, whether the chart and how many notes fit above the
 * footer.
 */
#include "core/reports/pdf_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "core/reports/plain_text.h"

namespace velmora::reports {

namespace {

// A4 in PostScript points; the PDF surface's units are points, so one unit here is one point.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 48;
// 595.28 - 96 = 499.28 points between the margins; kRight is then 547.28.
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kRight = kPageWidth - kMargin;
// The glyphs of Noto Sans CJK stand in the em box from 0.88 of the size above the baseline to
// 0.12 below it (the face's typographic ascender and descender).
constexpr double kAscent = 0.88;
constexpr double kDescent = 0.12;
// The footer's text (size 7) stands on 32, its rule at 24: nothing of the content comes below
// the top of that line.
constexpr double kContentBottom = 32 + kAscent * 7;
// One table row, the header band included; drawTable and lowestInk both step by it.
constexpr double kRowHeight = 24;
// Baseline distance between note lines; kNoteSize is the notes' font size.
constexpr double kNoteStep = 14;
constexpr double kNoteSize = 8;
// At the header's own baseline the title's box would touch the period line above it; it stands
// this much lower, in the room above the tiles, which stay where they are.
constexpr double kTitleDrop = 12;

// Limits on a logo before it is decoded: each side and the pixels in all (the file: MAX_LOGO_FILE_BYTES).
constexpr std::uint32_t kMaxLogoSide = 8192;
// 16,777,216 pixels: a side of 8192 passes only if the other side is at most 2048.
constexpr std::uint64_t kMaxLogoPixels = 4096ull * 4096ull;

struct Rgb {
    double r, g, b;
};
constexpr Rgb kInk{0.09, 0.09, 0.10};
constexpr Rgb kMuted{0.45, 0.45, 0.50};
constexpr Rgb kFaint{0.72, 0.72, 0.75};
// kBand fills the tiles and every second table row; kRule is the thin closing rule under tables
// and the footer.
constexpr Rgb kBand{0.965, 0.965, 0.975};
constexpr Rgb kRule{0.90, 0.90, 0.92};
constexpr Rgb kEmerald{0.06, 0.55, 0.40};
constexpr Rgb kRed{0.85, 0.20, 0.20};
constexpr Rgb kOrange{0.90, 0.55, 0.15};
constexpr Rgb kWhite{1, 1, 1};

// Any tone name other than these three, "default" included, is drawn in ink.
Rgb toneColor(const Tone& tone) {
    if (tone == "emerald") return kEmerald;
    if (tone == "red") return kRed;
    if (tone == "orange") return kOrange;
    return kInk;
}

template <class T, void (*Free)(T*)>
struct Deleter {
    // Calls the library's own release function, so each unique_ptr alias below frees its object
    // the way its library requires.
    void operator()(T* p) const { Free(p); }
};
// g_object_unref takes a gpointer; this wrapper gives it the exact void(void*) signature that the
// Deleter template parameter needs.
void unrefObject(void* object) { g_object_unref(object); }
using CairoSurface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescription =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
using FontConfig = std::unique_ptr<FcConfig, Deleter<FcConfig, FcConfigDestroy>>;
using GObject = std::unique_ptr<void, Deleter<void, unrefObject>>;

// One line of user text: plain, well-formed, its line breaks and tabs as spaces.
std::string singleLine(std::string_view text) {
    std::string line = plainText(text);
    // Breaks and tabs become spaces, so Pango lays out one line whose measured width is the width
    // that gets drawn.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return line;
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change; every byte of a multi-byte UTF-8 character is at least 0x80
        // and passes untouched.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The two faces loaded into a font configuration of their own, so nothing else on the machine
// can stand in for them.
class ReportFonts {
public:
    // The configuration is created empty, so only the files added below can be matched.
    explicit ReportFonts(const ReportFontFiles& files) : config_(FcConfigCreate()) {
        if (!config_) throw std::runtime_error("font configuration could not be created");
        const auto added = [this](const std::string& file) {
            // An empty path counts as not added instead of being passed to fontconfig.
            return !file.empty() &&
                   FcConfigAppFontAddFile(config_.get(), reinterpret_cast<const FcChar8*>(file.c_str()));
        };
        if (!added(files.regular)) throw std::runtime_error("font file could not be read: " + files.regular);
        added(files.bold);  // optional: without it the regular face sets bold text
        // The family of the first application face is the name every font description asks for.
        FcFontSet* set = FcConfigGetFonts(config_.get(), FcSetApplication);
        FcChar8* family = nullptr;
        if (!set || set->nfont == 0 || FcPatternGetString(set->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch) {
            throw std::runtime_error("font file holds no usable face: " + files.regular);
        }
        family_ = reinterpret_cast<const char*>(family);
        map_.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
        if (!map_) throw std::runtime_error("font map could not be created");
        // Tying the map to this configuration makes Pango resolve that family only among the
        // loaded files.
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_.get()), config_.get());
    }

    PangoFontMap* map() const { return PANGO_FONT_MAP(map_.get()); }
    const std::string& family() const { return family_; }

private:
    // Declared before map_, so it is destroyed after the map that refers to it.
    FontConfig config_;
    std::string family_;
    GObject map_;
};

// Drawing in the report's coordinates: points, origin at the lower left, y upwards.
class Page {
public:
    // The context and layout are made once and reused for every text on the page.
    Page(cairo_t* cr, const ReportFonts& fonts) : cr_(cr), fonts_(fonts) {
        context_.reset(pango_font_map_create_context(fonts.map()));
        cairo_font_options_t* options = cairo_font_options_create();
        // With hinting and metric hinting off, glyph outlines and advances are not rounded, so the
        // widths measured here match what the PDF shows.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context(), options);
        cairo_font_options_destroy(options);
        // Brings the context in line with the cairo context before the layout is made from it.
        pango_cairo_update_context(cr_, context());
        layout_.reset(pango_layout_new(context()));
        // Even if a line break reached the layout, it would not start a second line.
        pango_layout_set_single_paragraph_mode(layout(), TRUE);
    }

    void setColor(Rgb color) { cairo_set_source_rgb(cr_, color.r, color.g, color.b); }

    void rect(double x, double y, double width, double height, Rgb color) {
        setColor(color);
        // cairo's y runs down from the top: a box whose bottom is at report height y has its top
        // at kPageHeight - y - height.
        cairo_rectangle(cr_, x, kPageHeight - y - height, width, height);
        cairo_fill(cr_);
    }

    void roundedRect(double x, double y, double width, double height, Rgb color) {
        constexpr double r = 10;
        // 0.5522847498 is the usual cubic Bézier handle ratio for a quarter circle, so each corner
        // is close to a circle of radius 10.
        constexpr double k = 0.5522847498 * r;
        const double left = x, right = x + width, top = kPageHeight - (y + height), bottom = kPageHeight - y;
        setColor(color);
        cairo_new_path(cr_);
        cairo_move_to(cr_, left + r, top);
        cairo_line_to(cr_, right - r, top);
        cairo_curve_to(cr_, right - r + k, top, right, top + r - k, right, top + r);
        cairo_line_to(cr_, right, bottom - r);
        cairo_curve_to(cr_, right, bottom - r + k, right - r + k, bottom, right - r, bottom);
        cairo_line_to(cr_, left + r, bottom);
        cairo_curve_to(cr_, left + r - k, bottom, left, bottom - r + k, left, bottom - r);
        cairo_line_to(cr_, left, top + r);
        cairo_curve_to(cr_, left, top + r - k, left + r - k, top, left + r, top);
        cairo_close_path(cr_);
        cairo_fill(cr_);
    }

    // Sets the text as one line at a size and weight, cut to maxWidth with "…" when given;
    // returns its width. The cut text is what the page holds, so a copy of it reads the same.
    double setText(std::string_view text, double size, bool bold, double maxWidth = -1) {
        // The text is cleaned first, so the string that is measured is the string that is drawn.
        const std::string line = singleLine(text);
        const double width = layoutLine(line, size, bold);
        if (maxWidth < 0 || width <= maxWidth) return width;
        // A byte starts a character unless it is a UTF-8 continuation byte (10xxxxxx); cutting
        // only at these offsets keeps every character whole.
        std::vector<std::size_t> starts;  // byte offset of each character
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
        }
        const auto cut = [&](std::size_t kept) {
            // Keeping every character gives the whole line plus the ellipsis, which is wider than
            // the line that already failed to fit, so the search does not settle there.
            return line.substr(0, kept < starts.size() ? starts[kept] : line.size()) + "…";
        };
        // The most characters that still fit with the ellipsis after them.
        std::size_t low = 0, high = starts.size();
        while (low < high) {
            // The middle rounds up so that low = middle always moves. Six characters of which
            // three fit go: 3 fits, 5 fails, 4 fails, ending at 3 with "ABC…".
            const std::size_t middle = (low + high + 1) / 2;
            if (layoutLine(cut(middle), size, bold) <= maxWidth) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        // The chosen cut is laid out last, so drawSetText draws it; when not even "…" fits, low
        // stays 0 and the ellipsis alone is set.
        return layoutLine(cut(low), size, bold);
    }

    // Draws the text last set with its baseline's left end at (x, y).
    void drawSetText(double x, double y, Rgb color) {
        // Pango gives the baseline's distance from the layout's top in Pango units; placing the
        // top that far above y lands the baseline on y.
        const double baseline = static_cast<double>(pango_layout_get_baseline(layout())) / PANGO_SCALE;
        setColor(color);
        cairo_move_to(cr_, x, kPageHeight - y - baseline);
        pango_cairo_show_layout(cr_, layout());
    }

    double text(std::string_view text, double x, double y, double size, bool bold, Rgb color, double maxWidth = -1) {
        const double width = setText(text, size, bold, maxWidth);
        drawSetText(x, y, color);
        return width;
    }

    // The text ending at `right`.
    void textRightAligned(std::string_view text, double right, double y, double size, bool bold, Rgb color,
                          double maxWidth = -1) {
        const double width = setText(text, size, bold, maxWidth);
        // The text is measured first, so the cut text's own width decides where it starts.
        drawSetText(right - width, y, color);
    }

    // Measuring also sets the layout and replaces whatever was set before, which is why every draw
    // sets its text just before drawing it.
    double textWidth(std::string_view text, double size, bool bold) { return setText(text, size, bold); }

    // The image stretched over (x, y, width, height).
    void image(cairo_surface_t* image, double x, double y, double width, double height) {
        // Logo surfaces are made only from headers whose sides passed withinLogoLimits, which
        // rejects zero, so the scale divisions have non-zero divisors.
        const int w = cairo_image_surface_get_width(image);
        const int h = cairo_image_surface_get_height(image);
        // Saving and restoring keep the translate and scale from reaching later drawing.
        cairo_save(cr_);
        cairo_translate(cr_, x, kPageHeight - y - height);
        cairo_scale(cr_, width / w, height / h);
        cairo_set_source_surface(cr_, image, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }

private:
    double layoutLine(const std::string& line, double size, bool bold) {
        // A fresh description is made on each call with its family, weight and size, and the
        // unique_ptr frees it at the end of the call.
        FontDescription font(pango_font_description_new());
        pango_font_description_set_family(font.get(), fonts_.family().c_str());
        pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // An absolute size in Pango units equals the size in points here, because one cairo unit
        // is one point.
        pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
        pango_layout_set_font_description(layout(), font.get());
        pango_layout_set_text(layout(), line.c_str(), static_cast<int>(line.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout(), nullptr, &logical);
        // The logical width is the text's advance, which the cuts and the right alignment are
        // measured against.
        return static_cast<double>(logical.width) / PANGO_SCALE;
    }

    PangoContext* context() const { return PANGO_CONTEXT(context_.get()); }
    PangoLayout* layout() const { return PANGO_LAYOUT(layout_.get()); }

    cairo_t* cr_;
    const ReportFonts& fonts_;
    GObject context_;
    GObject layout_;
};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    // Reads four bytes as one big-endian number, the byte order PNG uses for its header fields.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool withinLogoLimits(std::uint64_t width, std::uint64_t height) {
    // The side checks come first, so the product is at most 8192 × 8192. 8192 × 2048 = 16,777,216
    // passes, while 8192 × 2049 fails on pixels although both sides pass.
    return width > 0 && height > 0 && width <= kMaxLogoSide && height <= kMaxLogoSide &&
           width * height <= kMaxLogoPixels;
}

struct ByteReader {
    // The reader does not own the bytes; they must outlive the PNG stream read.
    const platform::Bytes* bytes;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // offset never passes size, so the subtraction cannot wrap; a file that runs short fails the
    // read instead of being read past its end.
    if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// A PNG whose header announces a size within the limits, decoded.
CairoSurface decodePng(const platform::Bytes& bytes) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // These checks read the fixed start of a PNG: the eight signature bytes, the first chunk's
    // length, its type "IHDR" at offset 12, the width at 16 and the height at 20, hence the 24
    // bytes. The size is checked before cairo allocates anything.
    if (bytes.size() < 24 || !std::equal(std::begin(signature), std::end(signature), bytes.begin()) ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 ||
        !withinLogoLimits(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20))) {
        return nullptr;
    }
    ByteReader reader{&bytes};
    // cairo pulls the file through readPng in pieces, and the reader's offset moves along with
    // each piece.
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readPng, &reader));
    // cairo reports failure with an error surface rather than null; returning nullptr destroys
    // that surface.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

// The size of a baseline or progressive JPEG from its frame header; none when there is none.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpegSize(const platform::Bytes& bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    // Segments start after the two-byte start-of-image marker. Each is FF and a marker byte and,
    // for the segments handled here, a two-byte length that counts itself.
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (bytes[i] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[i + 1];
        // Extra FF bytes are fill before a marker and are skipped one at a time.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t length = (std::size_t{bytes[i + 2]} << 8) | bytes[i + 3];
        // These are the start-of-frame markers C0 to CF, less C4, C8 and CC, which share the range
        // but are not frames.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > bytes.size() || length < 7) return std::nullopt;
            // After the length come one precision byte, then the height and the width as two-byte
            // big-endian numbers, hence the nine bytes counted from i.
            const std::uint32_t height = (std::uint32_t{bytes[i + 5]} << 8) | bytes[i + 6];
            const std::uint32_t width = (std::uint32_t{bytes[i + 7]} << 8) | bytes[i + 8];
            return std::make_pair(width, height);
        }
        // An end of image or a start of scan means no frame header came first; a length below 2
        // cannot even cover its own bytes.
        if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
        // The length counts its own two bytes, so a segment of length 16 at i = 2 puts the next
        // marker at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

// A JPEG handed to the PDF as it is (the document decodes it): a surface of its size carrying
// the file.
CairoSurface jpegSurface(const platform::Bytes& bytes) {
    const auto size = jpegSize(bytes);
    // The frame's size is checked against the same limits as a PNG before any surface is made.
    if (!size || !withinLogoLimits(size->first, size->second)) return nullptr;
    CairoSurface surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size->first), static_cast<int>(size->second)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // cairo releases attached data through the function it is given, std::free here, so the copy
    // must come from malloc.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (!copy) return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    // With JPEG data attached, the PDF backend can embed the file itself instead of the blank
    // pixels.
    if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy) !=
        CAIRO_STATUS_SUCCESS) {
        // When attaching fails, the copy is freed here.
        std::free(copy);
        return nullptr;
    }
    return surface;
}

CairoSurface logoSurface(const std::optional<platform::Bytes>& bytes) {
    // Empty data, data over the file limit, or data that is neither a usable PNG nor a JPEG gives
    // no logo, and the header draws its placeholder mark instead.
    if (!bytes || bytes->empty() || bytes->size() > MAX_LOGO_FILE_BYTES) return nullptr;
    if (auto png = decodePng(*bytes)) return png;
    return jpegSurface(*bytes);
}

// Heights of the sections below the tiles: a section title, a table's header band and rows, the
// room under a table's closing rule, the chart from its title to the line after its legend.
constexpr double kSectionTitle = 26;
// 14 below the closing rule from drawTable plus 18 from table(), the same steps the drawing takes.
constexpr double kAfterTable = 14 + 18;
// kChart covers the bars and their labels; kLegendLine is the legend's line below the chart's
// base.
constexpr double kChart = 120;
constexpr double kLegendLine = 14;
constexpr double kAfterChart = 20;

// How much of each section below the tiles the page holds.
struct SectionPlan {
    std::optional<std::size_t> productRows;  // rows drawn, a folded row among them; none: left out
    std::optional<std::size_t> expenseRows;
    bool chart = false;
    std::size_t noteLines = 0;  // the last one "…" when fewer than the notes
};

// Where the lowest ink of the planned sections stands when they start at `top`; the same steps
// as the drawing below.
double lowestInk(double top, const SectionPlan& plan) {
    double y = top;
    double lowest = top;
    for (const auto& rows : {plan.productRows, plan.expenseRows}) {
        if (!rows) continue;
        // Section title, header band and rows: three rows take 26 + 24 × 4 = 122 points.
        y -= kSectionTitle + kRowHeight * static_cast<double>(1 + *rows);
        lowest = y;  // the closing rule
        y -= kAfterTable;
    }
    if (plan.chart) {
        // Down to the legend's words, on the line under the chart's base line, less 1.
        lowest = y - kSectionTitle - kChart - kLegendLine - 1 - 8 * kDescent;
        // Notes then start below the chart's 20-point gap.
        y -= kSectionTitle + kChart + kLegendLine + kAfterChart;
    }
    if (plan.noteLines > 0) {
        // The first note sits 6 below the section title's step and each later one 14 lower, and
        // the last line's descent of 8 × 0.12 hangs below its baseline.
        lowest = y - kSectionTitle - 6 - kNoteStep * static_cast<double>(plan.noteLines - 1) - kNoteSize * kDescent;
    }
    return lowest;
}

SectionPlan planSections(const PdfReportInput& input, double top) {
    SectionPlan plan;
    // A candidate is kept only if its lowest ink stays at or above kContentBottom; otherwise plan
    // stays as it was.
    const auto tryPlan = [&](const SectionPlan& candidate) {
        if (lowestInk(top, candidate) < kContentBottom) return false;
        plan = candidate;
        return true;
    };
    // Pointers to members let both tables go through the same loops.
    const std::pair<const std::optional<PdfReportTable>*, std::optional<std::size_t> SectionPlan::*> tables[] = {
        {&input.productTable, &SectionPlan::productRows}, {&input.expenseTable, &SectionPlan::expenseRows}};
    for (const auto& [table, rows] : tables) {
        if (!*table) continue;
        SectionPlan candidate = plan;
        // One row first, so each table that fits at all is shown, folded into that row when it has
        // more; a table with no rows is planned with none, its header alone.
        candidate.*rows = std::min<std::size_t>(1, (*table)->rows.size());
        tryPlan(candidate);
    }
    // The chart is tried before the notes, and the notes before extra table rows, so they take the
    // room in that order.
    if (!input.bars.empty()) {
        SectionPlan candidate = plan;
        candidate.chart = true;
        tryPlan(candidate);
    }
    // Notes are added one at a time; the first one that does not fit stops them.
    while (plan.noteLines < input.notes.size()) {
        SectionPlan candidate = plan;
        ++candidate.noteLines;
        if (!tryPlan(candidate)) break;
    }
    // Every row is as high as any other: the first that does not fit ends the search.
    for (;;) {
        std::optional<std::size_t> SectionPlan::*next = nullptr;
        for (const auto& [table, rows] : tables) {
            const auto& shown = plan.*rows;
            // The table showing fewer rows grows next, ties going to products: with 10 products
            // and 3 categories the rows go 2 and 1, 2 and 2, 3 and 2, 3 and 3, then only products
            // grow.
            if (shown && *shown < (*table)->rows.size() && (!next || *shown < *(plan.*next))) next = rows;
        }
        if (!next) break;
        SectionPlan candidate = plan;
        ++*(candidate.*next);
        if (!tryPlan(candidate)) break;
    }
    return plan;
}

// The report drawn top to bottom; `y` is the running position.
class ReportLayout {
public:
    ReportLayout(Page& page) : page_(page) {}

    void header(const PdfReportInput& input, cairo_surface_t* logo) {
        if (logo) {
            // The logo is stretched into a 26-point square at the left margin, whatever its
            // proportions.
            page_.image(logo, kMargin, y_ - 26, 26, 26);
        } else {
            // Without a logo, a dark rounded square with "VEL" takes its place.
            page_.roundedRect(kMargin, y_ - 26, 26, 26, kInk);
            page_.text("VEL", 54, y_ - 19, 10, true, kWhite);
        }
        const std::string subtitle = upperAscii(input.subtitle);
        // The right block is as wide as the brand line or the subtitle, whichever is wider, with
        // the subtitle counted at most half the content width.
        const double rightBlock = std::max(page_.textWidth("VELMORA FINANCE", 8, true),
                                           std::min(page_.textWidth(subtitle, 8, false), kContentWidth / 2));
        // The name and the period get the room from x = 82 to 12 short of the right block: with a
        // block of 80, 547.28 - 80 - 12 - 82 = 373.28 points.
        const double nameWidth = kRight - rightBlock - 12 - 82;
        page_.text(input.companyName, 82, y_ - 14, 13, true, kInk, nameWidth);
        page_.text(input.periodLabel, 82, y_ - 28, 9, false, kMuted, nameWidth);
        page_.textRightAligned("VELMORA FINANCE", kRight, y_ - 10, 8, true, kFaint);
        page_.textRightAligned(subtitle, kRight, y_ - 22, 8, false, kFaint, kContentWidth / 2);
        y_ -= 46;
        // The title's baseline is kTitleDrop below y_, which then moves 30 lower to reach the
        // tiles.
        page_.text(input.title, kMargin, y_ - kTitleDrop, 22, true, kInk, kContentWidth);
        y_ -= 30;
    }

    // Returns false when not every row of tiles fits; a line "…" then says so, where it fits.
    bool tiles(const std::vector<PdfSummaryTile>& tiles) {
        // Three tiles a row with two gaps of 8: (499.28 - 16) / 3 ≈ 161.09 points each.
        const double width = (kContentWidth - 16) / 3;
        for (std::size_t first = 0; first < tiles.size(); first += 3) {
            // A row that would reach below the footer is not drawn, nor is any row after it; the
            // false result makes the caller skip the sections.
            if (y_ - 62 < kContentBottom) {
                if (lineFits(y_ - 6)) page_.text("…", kMargin, y_ - 6, kNoteSize, false, kMuted);
                return false;
            }
            for (std::size_t j = 0; j < 3 && first + j < tiles.size(); ++j) {
                const auto& tile = tiles[first + j];
                const double x = kMargin + static_cast<double>(j) * (width + 8);
                page_.roundedRect(x, y_ - 62, width, 62, kBand);
                page_.text(tile.label, x + 14, y_ - 20, 8, false, kMuted, width - 28);
                page_.text(tile.value, x + 14, y_ - 44, 15, true, toneColor(tile.tone), width - 28);
            }
            // Tiles are 62 points high with a 10-point gap, so six tiles take two rows, 144
            // points, then 14 more below.
            y_ -= 72;
        }
        y_ -= 14;
        return true;
    }

    void sections(const PdfReportInput& input) {
        // Planned from the current y_, which lowestInk takes as the point where the first section
        // starts.
        const SectionPlan plan = planSections(input, y_);
        if (plan.productRows)
            table("商品別売上", *input.productTable, *plan.productRows, {0.34, 0.14, 0.18, 0.17, 0.17});
        if (plan.expenseRows) table("経費内訳", *input.expenseTable, *plan.expenseRows, {0.50, 0.25, 0.25});
        if (plan.chart) bars(input.bars);
        if (plan.noteLines > 0) notes(input.notes, plan.noteLines);
    }

    void footer(const std::string& periodLabel) {
        // The baseline at 32 and the rule at 24 are the footer that kContentBottom keeps content
        // above.
        page_.text("作成日時: " + periodLabel + " ・ VELMORA Finance により自動生成（税務申告用ではありません）",
                   kMargin, 32, 7, false, kFaint, kContentWidth);
        page_.rect(kMargin, 24, kContentWidth, 0.6, kRule);
    }

private:
    void table(const char* title, const PdfReportTable& table, std::size_t rows, std::initializer_list<double> shares) {
        sectionTitle(title);
        std::vector<double> widths;
        for (const double share : shares) widths.push_back(kContentWidth * share);
        // drawTable's 14 plus this 18 make the kAfterTable that lowestInk counts.
        y_ = drawTable(table, rows, widths) - 18;
    }

    void bars(const std::vector<PdfTrendBar>& bars) {
        sectionTitle("売上・経費・利益の推移");
        const double base = y_ - kChart;
        // Starting at 1 keeps the divisor above zero when every value is zero or below; losses do
        // not raise the scale.
        double top = 1;
        for (const auto& bar : bars) {
            top = std::max({top, static_cast<double>(bar.revenue), static_cast<double>(bar.expense),
                            static_cast<double>(std::max<Yen>(0, bar.profit))});
        }
        // bars is not empty here, because planSections plans the chart only when there are bars.
        const double slot = kContentWidth / static_cast<double>(bars.size());
        // Each bar is 42% of a slot, at most 14 points: 24 bars give slots of 499.28 / 24 ≈ 20.80
        // points and bars of about 8.74.
        const double v = std::min(14.0, slot * 0.42);
        for (std::size_t k = 0; k < bars.size(); ++k) {
            const auto& bar = bars[k];
            const double cx = kMargin + static_cast<double>(k) * slot + slot / 2;
            const auto drawBar = [&](Yen value, double x, Rgb color) {
                if (value <= 0) return;
                // Heights reach up to 94 points above base + 18, the largest value reaching the
                // full 94. A value too small to see still draws 1 point, and a value of zero or
                // below draws nothing.
                page_.rect(x, base + 18, v, std::max(1.0, static_cast<double>(value) / top * 94), color);
            };
            drawBar(bar.revenue, cx - 1.5 * v, kInk);
            drawBar(bar.expense, cx - 0.5 * v, kOrange);
            drawBar(bar.profit, cx + 0.5 * v, kEmerald);
            // The label starts 6 left of the revenue bar and may run 4 points wider than its slot.
            page_.text(bar.label, cx - 1.5 * v - 6, base + 4, 7, false, kMuted, slot + 4);
        }
        // The legend sits kLegendLine below the base: its squares at m + 2 and its words with
        // their baseline at m - 1, 50 points apart.
        const double m = base - kLegendLine;
        const std::pair<const char*, Rgb> legend[] = {{"売上", kInk}, {"経費", kOrange}, {"利益", kEmerald}};
        double x = kMargin;
        for (const auto& [word, color] : legend) {
            page_.rect(x, m + 2, 8, 8, color);
            page_.text(word, x + 12, m - 1, 8, false, kMuted);
            x += 50;
        }
        y_ = m - kAfterChart;
    }

    void notes(const std::vector<std::string>& notes, std::size_t lines) {
        sectionTitle("注記");
        for (std::size_t k = 0; k < lines; ++k) {
            // When not every note fits, the last planned line shows "…" in place of its note.
            const bool cut = k + 1 == lines && lines < notes.size();
            page_.text(cut ? "…" : "・" + notes[k], kMargin, y_ - 6, kNoteSize, false, kMuted, kContentWidth);
            y_ -= kNoteStep;
        }
    }

    // A line of the notes' size on `baseline` stays above the footer.
    static bool lineFits(double baseline) { return baseline - kNoteSize * kDescent >= kContentBottom; }

    void sectionTitle(const char* text) {
        // The title's baseline is y_ itself, with its short underline 10 below; y_ then moves
        // kSectionTitle down.
        page_.text(text, kMargin, y_, 11, true, kInk);
        page_.rect(kMargin, y_ - 10, 24, 2, kInk);
        y_ -= kSectionTitle;
    }

    // The header and `shown` rows; when that is fewer than the table's rows, the last of them is
    // the fold of the rest.
    double drawTable(const PdfReportTable& table, std::size_t shown, const std::vector<double>& widths) {
        const bool folded = shown < table.rows.size();
        // Folding needs foldFrom, so a cut table without one throws instead of losing its rows
        // without notice.
        if (folded && !table.foldFrom) throw std::invalid_argument("a table that does not fit has no folded row");
        double y = y_;
        std::vector<double> starts;
        double c = 0;
        for (const double width : widths) {
            starts.push_back(c);
            c += width;
        }
        // Columns beyond either the widths or the headers are left out, in the header band and in
        // every row.
        const std::size_t columns = std::min(widths.size(), table.headers.size());
        page_.rect(kMargin, y - kRowHeight, kContentWidth, kRowHeight, kInk);
        for (std::size_t i = 0; i < columns; ++i) {
            page_.text(table.headers[i], kMargin + starts[i] + 8, y - 17, 8, true, kWhite, widths[i] - 16);
        }
        y -= kRowHeight;
        for (std::size_t k = 0; k < shown; ++k) {
            // Odd-numbered rows get the band, so the rows alternate, starting plain.
            if (k % 2 == 1) page_.rect(kMargin, y - kRowHeight, kContentWidth, kRowHeight, kBand);
            // The last shown row of a cut table comes from foldFrom(k): of 10 rows with 4 shown,
            // rows 0 to 2 are drawn and foldFrom(3) sums rows 3 to 9.
            const PdfTableRow row = folded && k + 1 == shown ? table.foldFrom(k) : table.rows[k];
            // Only "red" and "emerald" colour a row; any other tone, "orange" included, is drawn
            // in ink.
            const Rgb color = row.tone == "red" ? kRed : row.tone == "emerald" ? kEmerald : kInk;
            for (std::size_t i = 0; i < std::min(columns, row.cells.size()); ++i) {
                const double inner = widths[i] - 16;
                // The first column is left aligned and the others are right aligned, 8 points
                // inside their right edge.
                if (i == 0) {
                    page_.text(row.cells[i], kMargin + starts[i] + 8, y - 16.5, 9, false, color, inner);
                } else {
                    page_.textRightAligned(row.cells[i], kMargin + starts[i] + widths[i] - 8, y - 16.5, 9, false, color,
                                           inner);
                }
            }
            y -= kRowHeight;
        }
        page_.rect(kMargin, y, kContentWidth, 0.6, kRule);
        // The 14 here is part of kAfterTable.
        return y - 14;
    }

    Page& page_;
    // Starts at the top margin: 841.89 - 48 = 793.89 points up.
    double y_ = kPageHeight - kMargin;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<platform::Bytes*>(closure);
    // The PDF is gathered in memory, and every chunk is reported as written.
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The count is the number of folded records: 7 gives "その他（7件）".
std::string foldedRowsLabel(std::size_t count) { return "その他（" + std::to_string(count) + "件）"; }

ReportFontFiles reportFontFiles(platform::Platform& platform) {
    // The bold file is passed as well; ReportFonts goes on without it if it cannot be added.
    return {platform.resourceFileOnDisk("fonts/NotoSansCJKjp-Regular.otf"),
            platform.resourceFileOnDisk("fonts/NotoSansCJKjp-Bold.otf")};
}

platform::Bytes generatePdfReport(const PdfReportInput& input, const ReportFontFiles& fonts) {
    // Fonts load before any surface exists, so a missing regular font throws before any output
    // starts.
    const ReportFonts reportFonts(fonts);
    platform::Bytes bytes;
    {
        // The surface writes through appendBytes into bytes, which must outlive it; the inner
        // block ends the surface's life before bytes is returned.
        CairoSurface surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, kPageWidth, kPageHeight));
        // The title is flattened to one line for the document's metadata as well.
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, singleLine(input.title).c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "VELMORA Finance");
        Cairo cr(cairo_create(surface.get()));
        Page page(cr.get(), reportFonts);
        const CairoSurface logo = logoSurface(input.logoBytes);

        ReportLayout layout(page);
        layout.header(input, logo.get());
        // When not all the tiles fit, the sections are skipped, but the footer is still drawn.
        if (layout.tiles(input.summary)) layout.sections(input);
        layout.footer(input.periodLabel);

        cairo_show_page(cr.get());
        // The context is released first. Finishing the surface then writes the rest of the PDF
        // through appendBytes, and until then bytes is incomplete.
        cr.reset();
        cairo_surface_finish(surface.get());
        // Errors of the surface show in its status after finishing; the bytes gathered so far are
        // dropped along with the exception.
        if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(std::string("PDF could not be written: ") + cairo_status_to_string(status));
        }
    }
    return bytes;
}

}  // namespace velmora::reports
