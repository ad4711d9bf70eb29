#include "core/backup/value_text.h"

#include <algorithm>

#include <QString>

namespace velmora::backup {

namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Where the character that begins at or after `at` begins (past UTF-8 continuation bytes).
std::size_t characterStart(std::string_view text, std::size_t at) {
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

// The most bytes of a run of characters outside ASCII normalised at once.
constexpr std::size_t kPieceBytes = 4096;

void appendNormalised(std::string_view piece, std::string& out) {
    const QString normalised =
        QString::fromUtf8(piece.data(), qsizetype(piece.size())).normalized(QString::NormalizationForm_KC);
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        const char32_t c = normalised.at(i).isHighSurrogate() && i + 1 < normalised.size()
                               ? QChar::surrogateToUcs4(normalised.at(i), normalised.at(i + 1))
                               : normalised.at(i).unicode();
        if (c > 0xFFFF) ++i;
        if (c < 0x80)
            out += char(c);
        else if (QChar::category(c) == QChar::Symbol_Currency)
            out += '$';
        else if (!out.ends_with('?'))
            out += '?';
    }
}

}  // namespace

std::string_view valueText(std::string_view cell, std::string& buffer) {
    if (std::all_of(cell.begin(), cell.end(), isAscii)) return cell;
    // Normalisation never joins a character to an ASCII one before it, so the cell is cut before
    // ASCII characters: each piece is one ASCII character (which may take the marks that follow
    // it) and the characters outside ASCII after it. A long run of those is cut anywhere between
    // characters: that can only change how they compose among themselves, and no composition
    // makes or takes an ASCII character or a currency sign.
    buffer.clear();
    for (std::size_t start = 0; start < cell.size();) {
        std::size_t piece = start;
        while (piece < cell.size() && isAscii(cell[piece]) && (piece + 1 == cell.size() || isAscii(cell[piece + 1])))
            ++piece;
        buffer.append(cell.substr(start, piece - start));
        if (piece == cell.size()) break;
        std::size_t end = piece + 1;
        while (end < cell.size() && !isAscii(cell[end]) && end - piece < kPieceBytes) ++end;
        end = characterStart(cell, end);
        appendNormalised(cell.substr(piece, end - piece), buffer);
        start = end;
    }
    return buffer;
}

}  // namespace velmora::backup
