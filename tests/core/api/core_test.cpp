#include <gtest/gtest.h>

#include "core/api/core.h"
#include "core/db/fake_database_service.h"
#include "core/platform/memory_platform.h"

namespace velmora::api {
namespace {

using nlohmann::json;

json run(Core& core, const std::string& name) { return (*core.commands().find(name))(json::object()); }

TEST(CoreDatabaseCommands, ExportDbSnapshotGivesTheBrowserDatabaseImageAsBase64) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    Core core(platform, db::browserDbOpener(), [](std::string_view, json) {});
    const json image = run(core, "database.exportDbSnapshot");
    ASSERT_TRUE(image.is_string());
    // "SQLite format 3\0", the first 16 bytes of every database file, in base64.
    EXPECT_EQ(image.get<std::string>().substr(0, 20), "U1FMaXRlIGZvcm1hdCAz");
    EXPECT_EQ(image.get<std::string>().size() % 4, 0u);
}

TEST(CoreDatabaseCommands, ExportDbSnapshotIsNullForTheDatabaseService) {
    platform::MemoryPlatform platform("", [](platform::Download) {});
    db::testing::FakeDatabaseService service;
    Core core(platform, db::serviceDbOpener(service), [](std::string_view, json) {});
    EXPECT_TRUE(run(core, "database.exportDbSnapshot").is_null());
}

}  // namespace
}  // namespace velmora::api
