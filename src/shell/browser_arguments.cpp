#include "shell/browser_arguments.h"

#include "common/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::shell {

namespace {

constexpr std::string_view kMarker = "--disable-gpu";
constexpr std::string_view kAddition = " --disable-gpu --disable-features=msWebOOUI,msPdfOOUI";
constexpr char kChromiumFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// Length of the Unicode white-space character that begins `text`, 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
    static constexpr std::string_view kMultiByteSpaces[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    if (text.empty()) return 0;
    if (std::strchr(" \t\n\v\f\r", text.front()) && text.front() != '\0') return 1;
    for (std::string_view space : kMultiByteSpaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::string_view trimmedFront(std::string_view text) {
    while (const std::size_t length = leadingSpace(text)) text.remove_prefix(length);
    return text;
}

}  // namespace

std::string browserArguments(std::optional<std::string_view> current) {
    const bool valid = current && isValidUtf8(*current);
    if (valid && current->find(kMarker) != std::string_view::npos) return std::string(*current);
    // The addition ends in a letter, so only the front can need trimming.
    return std::string(trimmedFront(std::string(valid ? *current : "") + std::string(kAddition)));
}

void prepareBrowserArguments() {
    const char* current = std::getenv(kBrowserArgumentsVariable);
    const std::string arguments = browserArguments(current ? std::optional<std::string_view>(current) : std::nullopt);
    std::string flags = std::getenv(kChromiumFlagsVariable) ? std::getenv(kChromiumFlagsVariable) : "";
    // A restarted program inherits the flags already handed on; they are not added twice.
    if (flags.find(arguments) == std::string::npos) flags += (flags.empty() ? "" : " ") + arguments;
    if (setenv(kBrowserArgumentsVariable, arguments.c_str(), 1) != 0 ||
        setenv(kChromiumFlagsVariable, flags.c_str(), 1) != 0) {
        std::perror("failed to set the web view's browser arguments");
        std::abort();
    }
}

}  // namespace velmora::shell
