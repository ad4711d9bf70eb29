#pragma once

#include "shell/services/database/migrations.h"

namespace velmora::shell {

// The migrations the database service applies, by connection string.
MigrationRegistry registeredMigrations();

}  // namespace velmora::shell
