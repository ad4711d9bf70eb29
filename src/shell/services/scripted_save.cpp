/*
 * Checks a test's scripted save path by resolving both it and the configuration folder, then
 * accepting it only when the file lies beneath the folder.
 */
#include "shell/services/scripted_save.h"

#include "shell/services/file_scope.h"

#include <iostream>

namespace velmora::shell {

std::optional<std::string> scriptedSaveAnswer(const char* value, const std::filesystem::path& configFolder) {
    // A null pointer and an empty string both mean no setting and are ignored without a log line.
    if (!value || !*value) return std::nullopt;
    const auto folder = resolvePath(configFolder);
    const auto file = resolvePath(value);
    if (!folder || !file || !liesBeneath(*file, *folder)) {
        std::cerr << "ignored " << kScriptedSaveVariable << ": not a file inside the configuration folder\n";
        return std::nullopt;
    }
    return file->string();
}

}  // namespace velmora::shell
