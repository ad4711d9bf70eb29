/*
 * Turns a suggested export name into a file name fit to offer, and routes every export save
 * through the platform's save dialog. safeFileName replaces refused bytes, then cuts an over-long
 * name while keeping a short extension. saveExportFile turns any std::exception into a SaveOutcome
 * instead of letting it escape. toJson reports that outcome with the error as null when empty.
 */
#include "core/reports/save_export.h"

#include <exception>
#include <iostream>

#include "common/utf8.h"

namespace velmora::reports {

namespace {

// The longest file name (in bytes) that common file systems store.
constexpr std::size_t kMaxFileNameBytes = 255;

bool refusedInFileName(unsigned char c) {
    // Bytes from 0x80 up are never refused, so the multi-byte characters left by toValidUtf8 stay
    // whole.
    return c < 0x20 || c == 0x7F ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The longest start of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view headOf(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string safeFileName(std::string_view name) {
    std::string safe = toValidUtf8(name);
    for (char& c : safe) {
        if (refusedInFileName(static_cast<unsigned char>(c))) c = '_';
    }
    if (safe.size() <= kMaxFileNameBytes) return safe;
    const std::size_t dot = safe.rfind('.');
    // The extension runs from the last dot and is kept only when it is at most 16 bytes long, dot
    // included; otherwise the whole name is cut as the stem.
    const std::string_view extension =
        dot != std::string::npos && safe.size() - dot <= 16 ? std::string_view(safe).substr(dot) : std::string_view();
    const std::string_view stem = std::string_view(safe).substr(0, safe.size() - extension.size());
    // A 300-byte name ending in ".xlsx" keeps its first 250 stem bytes (or fewer at a character
    // boundary) plus ".xlsx", giving at most 255 bytes.
    return std::string(headOf(stem, kMaxFileNameBytes - extension.size())) + std::string(extension);
}

SaveOutcome saveExportFile(platform::Platform& platform, const std::string& suggestedName,
                           const platform::ByteProducer& produce, const std::string& filterName,
                           const std::string& extension) {
    // The safe name is set before the try, so a failed save still reports the name it offered.
    SaveOutcome outcome{.saved = false, .fileName = safeFileName(suggestedName), .error = {}};
    try {
        platform::SaveDialogOptions options;
        options.defaultPath = outcome.fileName;
        options.filters.push_back({filterName, {extension}});
        outcome.saved = platform.saveFileWithDialog(options, produce);
    } catch (const std::exception& error) {
        std::cerr << "file save failed: " << error.what() << '\n';
        outcome.error = error.what();
        // A failure must leave `error` non-empty, because an empty error is what marks a cancel or
        // a success for callers and toJson.
        if (outcome.error.empty()) outcome.error = "unknown error";
    }
    return outcome;
}

nlohmann::json toJson(const SaveOutcome& outcome) {
    return {{"saved", outcome.saved},
            {"fileName", outcome.fileName},
            {"error", outcome.error.empty() ? nlohmann::json() : nlohmann::json(outcome.error)}};
}

}  // namespace velmora::reports
