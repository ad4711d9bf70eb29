#pragma once

// The desktop's own file and path services over a temporary set of the program's folders, with a
// platform whose dialogs a test answers.

#include "shell/services/file_scope.h"
#include "shell/services/file_service.h"
#include "shell/services/file_service_platform.h"
#include "shell/services/path_service.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::shell {

// The desktop's platform without its dialogs: the open dialog answers with a path the test sets.
class TestPlatform final : public FileServicePlatform {
public:
    TestPlatform(const FileService& files, const PathService& paths, FileScope& scope)
        : FileServicePlatform(files, paths), scope_(scope) {}

    std::optional<std::string> picked;

    std::optional<std::string> openFileDialog(const platform::OpenDialogOptions&) override {
        if (picked) scope_.allowPicked(*picked);
        return picked;
    }
    void relaunchApp() override {}

protected:
    std::optional<std::string> showSaveDialog(const platform::SaveDialogOptions&) override { return std::nullopt; }

private:
    FileScope& scope_;
};

// The program's folders under `root`, its configuration folder "config".
struct DesktopFiles {
    explicit DesktopFiles(const std::filesystem::path& root)
        : folders{root / "config", root / "data", root / "local", root / "cache", root / "local/logs", root / "bin"},
          scope(folders),
          files(scope),
          paths(folders),
          platform(files, paths, scope) {}

    AppFolders folders;
    FileScope scope;
    FileService files;
    PathService paths;
    TestPlatform platform;
};

}  // namespace velmora::shell
