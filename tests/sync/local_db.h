#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/db/database.h"
#include "core/db/fake_database_service.h"
#include "core/platform/memory_platform.h"
#include "core/sync/apply.h"

namespace velmora::sync::testing {

// A desktop-like database for sync tests: the shell's service stand-in (foreign keys on, both
// migrations, run_transaction binding as the shell does), reached through the core's door.
// `failWhen` makes every statement whose text it accepts fail with `failure` instead.
class LocalDb {
public:
    LocalDb();

    db::Database& db() { return database_; }
    std::vector<db::Row> query(const std::string& sql, const db::Params& params = {}) {
        return database_.select(sql, params);
    }
    void run(const std::string& sql, const db::Params& params = {}) { database_.exec(sql, params); }
    std::int64_t count(const std::string& table, const std::string& where = "1");

    std::function<bool(const std::string& sql)> failWhen;
    std::string failure = "database is locked";

private:
    db::testing::FakeDatabaseService service_;
    platform::MemoryPlatform platform_;
    db::Database database_;
};

// The outbox rows as the cloud would hand them to another device, oldest first, numbered from
// `firstCloudId` on.
std::vector<RemoteChange> outboxChanges(db::Database& db, std::int64_t firstCloudId = 1);

}  // namespace velmora::sync::testing
