#include "shell/services/database/file_confinement.h"

#include "shell/services/database/sqlite_handles.h"

#include <cstring>

namespace velmora::shell {

namespace {

int authorize(void*, int action, const char* detail, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            // The SQL function is off by default; refusing it here keeps it off whatever else changes.
            return detail && std::strcmp(detail, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

}  // namespace

void confineToOwnFile(sqlite3* db) {
    int code = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (code == SQLITE_OK) code = sqlite3_set_authorizer(db, authorize, nullptr);
    if (code != SQLITE_OK) throw SqliteError(db, code);
    // No further database may be attached, not even by statements SQLite runs for itself.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
}

}  // namespace velmora::shell
