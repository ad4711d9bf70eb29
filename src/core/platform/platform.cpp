#include "core/platform/platform.h"

#include "common/utf8.h"

namespace velmora::platform {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}

void Platform::writeTextFile(const std::string& path, std::string_view text) {
    writeBinaryFile(path, Bytes(text.begin(), text.end()));
}

std::string Platform::readTextFile(const std::string& path) {
    const Bytes bytes = readBinaryFile(path);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return toValidUtf8(text);
}

}  // namespace velmora::platform
