/*
 * Copies the core database's migration list into the shell's form and registers it under that
 * database's URL, as the only entry.
 */
#include "shell/registered_migrations.h"

#include "core/db/database.h"
#include "core/db/migrations.h"

namespace velmora::shell {

MigrationRegistry registeredMigrations() {
    MigrationList migrations;
    for (const auto& migration : db::migrationList())
        migrations.push_back({migration.version, migration.description, migration.sql});
    return {{std::string(db::DB_URL), std::move(migrations)}};
}

}  // namespace velmora::shell
