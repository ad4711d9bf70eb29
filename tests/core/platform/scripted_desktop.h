/*
 * ScriptedDesktop fills DesktopPlatform's abstract services with a std::map of files and a save
 * dialog that returns a preset answer. Most other services are stubs that do nothing or return
 * empty values. Tests set dialogAnswer, failWrites and files beforehand, and can read
 * lastSaveDialog afterwards to see the options the dialog was shown with.
 */
#pragma once

#include <map>
#include <stdexcept>

#include "core/platform/desktop_platform.h"

namespace velmora::platform {

// A desktop platform whose services are a map of files and a scripted save dialog.
class ScriptedDesktop final : public DesktopPlatform {
public:
    // nullopt makes the save dialog behave as cancelled. A path makes it report that path as
    // chosen.
    std::optional<std::string> dialogAnswer;
    // When set, every write throws before the map is touched.
    bool failWrites = false;
    std::map<std::string, Bytes> files;
    std::optional<SaveDialogOptions> lastSaveDialog;  // what the save dialog was last shown with

    std::string joinPath(const std::vector<std::string>&) override { return ""; }
    std::string getAppConfigDir() override { return "/home/u/.config/velmora"; }
    std::string resolveResourcePath(const std::string&) override { return ""; }
    void writeBinaryFile(const std::string& path, const Bytes& bytes) override {
        if (failWrites) throw std::runtime_error("forbidden path: " + path);
        files[path] = bytes;
    }
    // The size limit is ignored, and std::map::at throws std::out_of_range for a path never
    // stored.
    Bytes readBinaryFile(const std::string& path, std::uint64_t) override { return files.at(path); }
    void copyFileTo(const std::string&, const std::string&) override {}
    void makeDir(const std::string&, const MakeDirOptions&) override {}
    void removeFile(const std::string&) override {}
    FileStat statFile(const std::string&) override { return {}; }
    std::optional<std::string> openFileDialog(const OpenDialogOptions&) override { return std::nullopt; }
    void relaunchApp() override {}

protected:
    // Records the options before answering, so a test can inspect them even after a cancelled
    // save.
    std::optional<std::string> showSaveDialog(const SaveDialogOptions& options) override {
        lastSaveDialog = options;
        return dialogAnswer;
    }
};

}  // namespace velmora::platform
