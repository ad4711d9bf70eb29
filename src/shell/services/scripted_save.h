#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::shell {

// The environment setting through which a test of the desktop window answers the next save
// dialog with a file, since a native dialog cannot be answered from the page.
inline constexpr char kScriptedSaveVariable[] = "VELMORA_TEST_SAVE_PATH";

// The file the setting names, resolved, when it lies inside the configuration folder; nullopt
// for no setting, an empty or relative one, or one leading anywhere else (logged), so that the
// setting can never make the program write outside its own folder.
std::optional<std::string> scriptedSaveAnswer(const char* value, const std::filesystem::path& configFolder);

}  // namespace velmora::shell
