/*
 * Tests browserArguments, which merges the program's browser arguments into an existing argument
 * string, and prepareBrowserArguments, which writes the merged text into two environment
 * variables. Unset, empty, blank or invalid UTF-8 input gives kArguments alone. Other text is
 * trimmed and followed by one space and kArguments. Text that already holds "--disable-gpu"
 * anywhere, case-sensitively, comes back unchanged, blanks included.
 */
#include "shell/browser_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using velmora::shell::browserArguments;

namespace {

// Every expected value is built from this text, so the cases follow any change to it.
constexpr char kArguments[] = "--disable-gpu --disable-features=msWebOOUI,msPdfOOUI";

struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string expected;
};

}  // namespace

TEST(BrowserArguments, FollowsTheMarkerRules) {
    const std::string kept = "--foo-disable-gpu-bar";
    const Case cases[] = {
        {"unset", std::nullopt, kArguments},
        {"one other argument", "--lang=ja", std::string("--lang=ja ") + kArguments},
        {"only blanks", "   \t ", kArguments},
        {"ideographic blank before an argument", "\u3000--lang=ja", std::string("--lang=ja ") + kArguments},
        {"not valid UTF-8", std::string("--lang=ja \xC3\x28"), kArguments},
        {"marker followed by letters", "--disable-gpu-compositing", "--disable-gpu-compositing"},
        {"marker preceded by a letter", "x--disable-gpu", "x--disable-gpu"},
        {"marker with blanks around, left as it is", "  --disable-gpu ", "  --disable-gpu "},
        {"marker in capital letters", "--DISABLE-GPU", std::string("--DISABLE-GPU ") + kArguments},
        {"empty", "", kArguments},
    };
    for (const Case& c : cases) {
        // The view points into the case's own string, which lives until the loop step ends.
        const auto current = c.current ? std::optional<std::string_view>(*c.current) : std::nullopt;
        EXPECT_EQ(browserArguments(current), c.expected) << c.name;
    }
}

TEST(BrowserArguments, SetsTheVariableAndHandsTheArgumentsToChromiumOnce) {
    // The overwrite flag 1 replaces whatever the environment held before.
    setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--lang=ja", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--single-process", 1);
    velmora::shell::prepareBrowserArguments();
    const std::string expected = std::string("--lang=ja ") + kArguments;
    EXPECT_EQ(std::string(getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")), expected);
    // The Qt variable keeps its own arguments first, then one space and the same merged text.
    EXPECT_EQ(std::string(getenv("QTWEBENGINE_CHROMIUM_FLAGS")), "--single-process " + expected);

    // A restarted program inherits both variables: nothing grows.
    velmora::shell::prepareBrowserArguments();
    EXPECT_EQ(std::string(getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")), expected);
    EXPECT_EQ(std::string(getenv("QTWEBENGINE_CHROMIUM_FLAGS")), "--single-process " + expected);
}
