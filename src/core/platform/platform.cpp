#include "core/platform/platform.h"

#include "common/utf8.h"

namespace velmora::platform {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}

ByteProducer wholeBytes(const Bytes& bytes) {
    return [&bytes](const ByteSink& write) { write({reinterpret_cast<const char*>(bytes.data()), bytes.size()}); };
}

// The pieces are kept apart until the producer is done, then copied into one block of the
// exact size, each freed once copied: a block grown as the pieces came would hold the bytes
// up to three times over while it moves.
Bytes gatherBytes(const ByteProducer& produce) {
    std::vector<std::string> pieces;
    std::size_t size = 0;
    produce([&](std::string_view piece) {
        pieces.emplace_back(piece);
        size += piece.size();
    });
    Bytes bytes;
    bytes.reserve(size);
    for (auto& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        std::string().swap(piece);
    }
    return bytes;
}

void Platform::writeFileFrom(const std::string& path, const ByteProducer& produce) {
    writeBinaryFile(path, gatherBytes(produce));
}

void Platform::writeTextFile(const std::string& path, std::string_view text) {
    writeBinaryFile(path, Bytes(text.begin(), text.end()));
}

std::string fileTooLargeError(std::uint64_t maxBytes) {
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * kKiB;
    const std::string limit =
        maxBytes % kMiB == 0 ? std::to_string(maxBytes / kMiB) + "MB" : std::to_string(maxBytes / kKiB) + "KB";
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
