/*
 * Tests DesktopPlatform's shared behaviour through ScriptedDesktop. A save writes only when the
 * dialog answers a path, and write errors reach the caller. Text is written as UTF-8 without a
 * byte order mark. Reading drops one leading mark and replaces invalid bytes with the replacement
 * character.
 */
#include "core/platform/scripted_desktop.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// Far above any file these tests read.
constexpr std::uint64_t kAnySize = 1 << 20;

TEST(DesktopSave, CancelWritesNothingAndAChosenPathIsWritten) {
    ScriptedDesktop desktop;
    const Bytes bytes{1, 2, 3};
    // With no dialogAnswer the dialog counts as cancelled, so the save returns false and no file
    // is written.
    EXPECT_FALSE(desktop.saveFileWithDialog({"a.pdf", {{"PDF", {"pdf"}}}}, wholeBytes(bytes)));
    EXPECT_TRUE(desktop.files.empty());
    desktop.dialogAnswer = "/home/u/a.pdf";
    EXPECT_TRUE(desktop.saveFileWithDialog({"a.pdf", {{"PDF", {"pdf"}}}}, wholeBytes(bytes)));
    EXPECT_EQ(desktop.files.at("/home/u/a.pdf"), bytes);
    desktop.failWrites = true;
    // The failing write's runtime_error passes through saveFileWithDialog unchanged.
    EXPECT_THROW(desktop.saveFileWithDialog({"a.pdf", {}}, wholeBytes(bytes)), std::runtime_error);
}

TEST(TextFiles, AreUtf8WithoutByteOrderMark) {
    ScriptedDesktop desktop;
    desktop.writeTextFile("/t.txt", "売上");
    // These are the plain UTF-8 bytes of the text, with no leading byte order mark.
    EXPECT_EQ(desktop.files.at("/t.txt"), (Bytes{0xE5, 0xA3, 0xB2, 0xE4, 0xB8, 0x8A}));
    // Only the first of two marks is removed. The invalid 0xFF becomes the three-byte replacement
    // character, and empty input reads as empty text.
    const std::pair<Bytes, std::string> reads[] = {
        {{0xEF, 0xBB, 0xBF, 'a', ',', 'b'}, "a,b"},
        {{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'x'}, "\xEF\xBB\xBFx"},
        {{'a', 0xFF, 'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {{}, ""},
    };
    for (const auto& [bytes, text] : reads) {
        desktop.files["/r.txt"] = bytes;
        EXPECT_EQ(desktop.readTextFile("/r.txt", kAnySize), text);
    }
}

}  // namespace
}  // namespace velmora::platform
