/*
 * Copies user-picked files into the configuration folder under a per-kind name and serves stored
 * images back as data URLs. A fixed rule table, indexed by kind, gives each kind's dialog filter,
 * allowed extensions, subfolder and file prefix; pickAttachment checks the picked extension
 * against it before copying anything. imageDataUrl accepts a path only when both its text and its
 * resolved location lie below the configuration folder, then reads the file within a size cap and
 * base64-encodes it.
 */
#include "core/forms/attachments.h"

#include <algorithm>
#include <array>
#include <vector>

namespace velmora::forms {

namespace {

struct AttachmentRule {
    std::string_view name;
    std::string_view folder;  // empty: the configuration folder itself
    std::string_view prefix;
    std::string_view filterName;
    // Lower-case; the picked extension is compared against them after lowerAscii.
    std::vector<std::string> extensions;
};

const AttachmentRule& ruleOf(AttachmentKind kind) {
    static const std::array<AttachmentRule, 3> rules{{
        {"receipt", "receipts", "receipt-", "画像・PDF", {"png", "jpg", "jpeg", "pdf", "webp"}},
        {"image", "images", "product-", "画像", {"png", "jpg", "jpeg", "webp"}},
        {"logo", "", "logo-", "画像", {"png", "jpg", "jpeg", "webp"}},
    }};
    // Indexes by the enum's value, so the rows must stay in the order Receipt, Image, Logo.
    return rules[static_cast<std::size_t>(kind)];
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // Only ASCII A to Z change; every other byte, including UTF-8 sequences, passes through.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return out;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string_view imageMimeType(std::string_view extension) {
    const std::string lower = lowerAscii(extension);
    if (lower == "png") return "image/png";
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "webp") return "image/webp";
    // An empty view means no image type. pdf ends up here, so a PDF receipt never becomes a data
    // URL.
    return {};
}

std::string base64(const platform::Bytes& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every 3 input bytes, or what remains of them at the end, become 4 characters, so 4 bytes
    // give 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (left > 2 ? std::uint32_t(bytes[i + 2]) : 0);
        out += kDigits[group >> 18 & 63];
        out += kDigits[group >> 12 & 63];
        // Missing bytes are padded with '=': one trailing byte gives two characters and '==', two
        // give three and '='.
        out += left > 1 ? kDigits[group >> 6 & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
    }
    return out;
}

}  // namespace

std::optional<AttachmentKind> attachmentKindNamed(std::string_view name) {
    // The accepted names are exactly the rule table's name column.
    for (const auto kind : {AttachmentKind::Receipt, AttachmentKind::Image, AttachmentKind::Logo}) {
        if (ruleOf(kind).name == name) return kind;
    }
    return std::nullopt;
}

std::string fileExtension(std::string_view path) {
    const auto separator = std::find_if(path.rbegin(), path.rend(), isSeparator);
    // rend() - separator is the index just past the last separator, or 0 when there is none;
    // C:\docs\scan.tar.PNG leaves scan.tar.PNG, giving PNG.
    const std::string_view name = path.substr(static_cast<std::size_t>(path.rend() - separator));
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::optional<std::string> pickAttachment(platform::Platform& platform, AttachmentKind kind,
                                          std::int64_t nowMilliseconds) {
    const AttachmentRule& rule = ruleOf(kind);
    platform::OpenDialogOptions options;
    options.filters.push_back({std::string(rule.filterName), rule.extensions});
    const auto picked = platform.openFileDialog(options);
    if (!picked) return std::nullopt;

    // The case is kept for the copy's name but lowered for the check, so scan.PNG passes and is
    // stored with .PNG.
    const std::string extension = fileExtension(*picked);
    const bool offered =
        std::find(rule.extensions.begin(), rule.extensions.end(), lowerAscii(extension)) != rule.extensions.end();
    // Checking before any folder or copy is made leaves nothing behind for a rejected file; a name
    // without an extension gives an empty text and fails here too.
    if (!offered) throw AttachmentError("unsupported attachment file type: " + *picked);

    std::string folder = platform.getAppConfigDir();
    if (!rule.folder.empty()) {
        folder = platform.joinPath({folder, std::string(rule.folder)});
        platform.makeDir(folder, {.recursive = true});
    }
    // A logo picked at 1714557600000 becomes logo-1714557600000.png directly in the configuration
    // folder.
    const std::string target =
        platform.joinPath({folder, std::string(rule.prefix) + std::to_string(nowMilliseconds) + "." + extension});
    platform.copyFileTo(*picked, target);
    return target;
}

bool isInsideFolder(std::string_view path, std::string_view folder) {
    while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
    // Trailing separators are ignored. Folder /cfg/ with path /cfg/a.png matches, /cfgx/a.png
    // fails the separator test, and /cfg/ itself fails for naming nothing below; a folder of only
    // separators matches nothing.
    if (folder.empty() || !path.starts_with(folder) || path.size() <= folder.size() + 1 ||
        !isSeparator(path[folder.size()])) {
        return false;
    }
    std::string_view rest = path.substr(folder.size() + 1);
    while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), isSeparator);
        const std::string_view part = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
        // Empty parts from doubled separators pass; only '.' and '..' reject, as in
        // /cfg/a/../../etc.
        if (part == "." || part == "..") return false;
        // Skips the part and its separator, or just the part when it ends the path.
        rest.remove_prefix(part.size() + (end == rest.end() ? 0 : 1));
    }
    return true;
}

std::optional<std::string> imageDataUrl(platform::Platform& platform, const std::string& path) {
    const std::string_view mimeType = imageMimeType(fileExtension(path));
    const std::string folder = platform.getAppConfigDir();
    // The text checks come first, so paths outside the folder, or with other extensions, are
    // refused before any file lookup.
    if (mimeType.empty() || !isInsideFolder(path, folder)) return std::nullopt;
    // A link inside the folder may lead anywhere the file service reaches: where it leads decides.
    const auto real = platform.realPath(path);
    // The folder is resolved as well, so both sides are compared in resolved form.
    const auto realFolder = platform.realPath(folder);
    if (!real || !realFolder || !isInsideFolder(*real, *realFolder)) return std::nullopt;
    platform::Bytes bytes;
    try {
        // Reads the resolved path, so the bytes come from the location just checked.
        bytes = platform.readBinaryFile(*real, MAX_IMAGE_FILE_BYTES);
    } catch (const std::runtime_error&) {
        return std::nullopt;  // a file gone since it was attached shows the placeholder
    }
    return "data:" + std::string(mimeType) + ";base64," + base64(bytes);
}

}  // namespace velmora::forms
