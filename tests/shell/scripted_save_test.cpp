/*
 * Checks scriptedSaveAnswer, which honours a scripted save path only when it resolves to a file
 * strictly inside the configuration folder. Dotted segments are normalised, as the expected
 * config/finance.xlsx shows. The config/out symlink to a folder outside shows that links are
 * followed before the containment check.
 */
#include "shell/services/scripted_save.h"
#include "shell/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora::shell;
namespace fs = std::filesystem;

TEST(ScriptedSaveAnswer, IsHonouredOnlyForAFileInsideTheConfigurationFolder) {
    TempFolder temp;
    const fs::path config = temp.path() / "config";
    fs::create_directories(config / "exports");
    fs::create_directories(temp.path() / "elsewhere");
    fs::create_directory_symlink(temp.path() / "elsewhere", config / "out");

    const std::string inside = (config / "exports" / "finance.xlsx").string();
    EXPECT_EQ(scriptedSaveAnswer(inside.c_str(), config), inside);
    const std::string dotted = (config / "exports" / ".." / "finance.xlsx").string();
    EXPECT_EQ(scriptedSaveAnswer(dotted.c_str(), config), (config / "finance.xlsx").string());

    // Refused are an empty value, a relative name, the folder itself, an escape by .., an escape
    // through the symlink, and a sibling folder whose name only begins with config.
    const std::vector<std::string> refused{
        "",
        "finance.xlsx",
        config.string(),
        (config / ".." / "elsewhere" / "finance.xlsx").string(),
        (config / "out" / "finance.xlsx").string(),
        (temp.path() / "config-other" / "finance.xlsx").string(),
    };
    for (const std::string& value : refused)
        EXPECT_EQ(scriptedSaveAnswer(value.c_str(), config), std::nullopt) << value;
    // A null pointer is refused like an empty value.
    EXPECT_EQ(scriptedSaveAnswer(nullptr, config), std::nullopt);
}
