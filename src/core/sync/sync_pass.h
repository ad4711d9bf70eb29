#pragma once

// What the engine's files share: the pass of a pull or an upload under way, and the outbox
// queries both the engine and the upload ask.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/db/database.h"
#include "core/sync/awaited_ids.h"
#include "core/sync/sync_engine.h"

namespace velmora::sync {

// One pull or upload under way.
struct SyncEngine::Pass {
    std::uint64_t generation = 0;
    std::uint64_t session = 0;  // the session the pass's requests were sent under
    Token token = 0;
    std::function<void()> done;
    std::int64_t cursor = 0;    // pull: the highest change id handled
    std::int64_t readFrom = 0;  // pull: the next page starts above this id
    AwaitedIds awaited;         // pull: ids below the cursor that may still commit
    int applied = 0;            // pull: changes applied
};

// "?, ?, …" for an IN list of `count` values.
std::string placeholders(std::size_t count);

// The changes waiting in the outbox.
std::int64_t countOutbox(db::Database& db);

}  // namespace velmora::sync
