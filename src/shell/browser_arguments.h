#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell {

inline constexpr char kBrowserArgumentsVariable[] = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The value the browser-argument variable must hold, given its current bytes (nullopt: unset).
// A valid value that already holds "--disable-gpu" stays as it is; otherwise the shell's
// arguments are appended to it (to nothing when it is unset or not valid UTF-8) and the result
// trimmed of white space.
std::string browserArguments(std::optional<std::string_view> current);

// Sets the variable for this process and hands the same arguments to the web view's Chromium
// by appending them to QTWEBENGINE_CHROMIUM_FLAGS. Must run before the web engine starts;
// aborts the process when the environment cannot be changed.
void prepareBrowserArguments();

}  // namespace velmora::shell
