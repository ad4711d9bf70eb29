#include "core/platform/desktop_platform.h"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// A desktop platform whose services are a map of files and a scripted save dialog.
class ScriptedDesktop final : public DesktopPlatform {
public:
    std::optional<std::string> dialogAnswer;
    bool failWrites = false;
    std::map<std::string, Bytes> files;

    std::string joinPath(const std::vector<std::string>&) override { return ""; }
    std::string getAppConfigDir() override { return "/home/u/.config/velmora"; }
    std::string resolveResourcePath(const std::string&) override { return ""; }
    void writeBinaryFile(const std::string& path, const Bytes& bytes) override {
        if (failWrites) throw std::runtime_error("forbidden path: " + path);
        files[path] = bytes;
    }
    Bytes readBinaryFile(const std::string& path) override { return files.at(path); }
    void copyFileTo(const std::string&, const std::string&) override {}
    void makeDir(const std::string&, const MakeDirOptions&) override {}
    void removeFile(const std::string&) override {}
    FileStat statFile(const std::string&) override { return {}; }
    std::optional<std::string> openFileDialog(const OpenDialogOptions&) override { return std::nullopt; }
    void relaunchApp() override {}

protected:
    std::optional<std::string> showSaveDialog(const SaveDialogOptions&) override { return dialogAnswer; }
};

TEST(DesktopSave, CancelWritesNothingAndAChosenPathIsWritten) {
    ScriptedDesktop desktop;
    const Bytes bytes{1, 2, 3};
    EXPECT_FALSE(desktop.saveFileWithDialog({"a.pdf", {{"PDF", {"pdf"}}}}, bytes));
    EXPECT_TRUE(desktop.files.empty());
    desktop.dialogAnswer = "/home/u/a.pdf";
    EXPECT_TRUE(desktop.saveFileWithDialog({"a.pdf", {{"PDF", {"pdf"}}}}, bytes));
    EXPECT_EQ(desktop.files.at("/home/u/a.pdf"), bytes);
    desktop.failWrites = true;
    EXPECT_THROW(desktop.saveFileWithDialog({"a.pdf", {}}, bytes), std::runtime_error);
}

TEST(TextFiles, AreUtf8WithoutByteOrderMark) {
    ScriptedDesktop desktop;
    desktop.writeTextFile("/t.txt", "売上");
    EXPECT_EQ(desktop.files.at("/t.txt"), (Bytes{0xE5, 0xA3, 0xB2, 0xE4, 0xB8, 0x8A}));
    const std::pair<Bytes, std::string> reads[] = {
        {{0xEF, 0xBB, 0xBF, 'a', ',', 'b'}, "a,b"},
        {{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'x'}, "\xEF\xBB\xBFx"},
        {{'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"},
        {{}, ""},
    };
    for (const auto& [bytes, text] : reads) {
        desktop.files["/r.txt"] = bytes;
        EXPECT_EQ(desktop.readTextFile("/r.txt"), text);
    }
}

}  // namespace
}  // namespace velmora::platform
