#include "core/platform/platform.h"

#include "common/utf8.h"

namespace velmora::platform {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}

void Platform::writeTextFile(const std::string& path, std::string_view text) {
    writeBinaryFile(path, Bytes(text.begin(), text.end()));
}

std::string fileTooLargeError(std::uint64_t maxBytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * kKiB;
    const std::string limit = maxBytes % kMiB == 0 ? std::to_string(maxBytes / kMiB) + "MB"
                                                   : std::to_string(maxBytes / kKiB) + "KB";
    return "ファイルが大きすぎます（" + limit + "まで）";
}

TextFile::TextFile(Bytes bytes) : bytes_(std::move(bytes)) {
    std::string_view text(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (isValidUtf8(text)) {
        text_ = text;
        return;
    }
    repaired_ = toValidUtf8(text);
    Bytes().swap(bytes_);
    text_ = repaired_;
}

std::string Platform::readTextFile(const std::string& path, std::uint64_t maxBytes) {
    return std::string(TextFile(readBinaryFile(path, maxBytes)).text());
}

}  // namespace velmora::platform
