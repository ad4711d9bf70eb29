#pragma once

// Files attached to records (receipts, product images, the company logo): copied into the
// configuration folder the moment the user picks them, and read back for display only from there.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/platform/platform.h"

namespace velmora::forms {

enum class AttachmentKind { Receipt, Image, Logo };

// "receipt", "image" or "logo"; none for any other name.
std::optional<AttachmentKind> attachmentKindNamed(std::string_view name);

// A picked file that cannot be attached (its extension is missing or not one the dialog offers).
class AttachmentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The extension of the file a path names, without the dot and kept in its case: the text after
// the last "." of the last path part (after "/" or "\"); empty when that part holds no ".".
std::string fileExtension(std::string_view path);

// Opens the file dialog with the kind's filter; none when the user cancels. The picked file is
// copied to "receipts/receipt-<ms>.<ext>", "images/product-<ms>.<ext>" or "logo-<ms>.<ext>" in
// the configuration folder (the subfolder made first) and the copy's full path is returned.
// Throws AttachmentError, copying nothing, when the extension is not among the filter's.
std::optional<std::string> pickAttachment(platform::Platform& platform, AttachmentKind kind,
                                          std::int64_t nowMilliseconds);

// True when the path names something below the folder: it starts with the folder and a separator
// and holds no "." or ".." part that could lead back out.
bool isInsideFolder(std::string_view path, std::string_view folder);

// The largest image file shown as a data URL.
inline constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 20ull * 1024 * 1024;

// The image at the path as a "data:" URL, for pages that cannot load local files. None when the
// path, or where its links really lead, lies outside the configuration folder, when it is not a
// png, jpg, jpeg or webp file, or when it cannot be read (no regular file, or larger than
// MAX_IMAGE_FILE_BYTES).
std::optional<std::string> imageDataUrl(platform::Platform& platform, const std::string& path);

}  // namespace velmora::forms
