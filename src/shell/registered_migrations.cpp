#include "shell/registered_migrations.h"

namespace velmora::shell {

// Placeholder until the schema's migrations are registered here.
MigrationRegistry registeredMigrations() {
    return {{"sqlite:velmora-finance.db",
             {{1, "initial schema", "CREATE TABLE IF NOT EXISTS schema_placeholder (id INTEGER PRIMARY KEY);"}}}};
}

}  // namespace velmora::shell
