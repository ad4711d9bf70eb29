// The engine's upload: the outbox sent to the cloud change log in batches.

#include <cstdio>

#include "core/sync/apply.h"
#include "core/sync/cascade.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_pass.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

}  // namespace

void SyncEngine::upload(std::function<void()> done) {
    // When a batch is already under way or there is no valid session, done runs at once and
    // nothing is sent.
    if (uploadBusy_ || !client_ || !client_->hasValidSession()) return done();
    uploadBusy_ = true;
    auto pass = std::make_shared<Pass>();
    pass->generation = generation_.load();
    pass->session = session_;
    pass->done = std::move(done);
    // The token returned by await is settled in finishUpload, which decides whether done runs.
    pass->token = await(pass->done);
    uploadBatch(pass);
}

void SyncEngine::uploadBatch(const std::shared_ptr<Pass>& pass) {
    std::vector<db::Row> rows;
    std::string device;
    try {
        onDb(pass->generation, [&] {
            // The current device identifier is read for each batch and stamped on every change
            // sent.
            device = readSyncMetaKey(database_, DEVICE_UUID_KEY);
            rows = database_.select(
                "SELECT id, change_uuid, entity_table, entity_id, op, payload, changed_at FROM sync_outbox "
                "ORDER BY id LIMIT ?",
                {std::int64_t{options_.uploadBatchSize}});
            // Runs on the selected rows inside the same database call, before they are turned into
            // changes.
            carryWaitingReferences(database_, rows);
        });
    } catch (const std::exception& failure) {
        if (stale(pass->generation)) return;
        recordError(*pass, failure.what());
        return finishUpload(pass);
    }
    // An empty outbox resets the pending count and ends the pass.
    if (rows.empty()) {
        setStatus([](SyncStatus& status) { status.pendingCount = 0; });
        return finishUpload(pass);
    }
    json changes = json::array();
    db::Params ids;
    std::vector<UploadedChange> uploaded;
    for (auto& row : rows) {
        const std::string text = row["payload"].is_string() ? row["payload"].get<std::string>() : "";
        // An empty or null payload is sent as {}; text that is not JSON is logged and also sent as
        // {}, so one bad row does not hold up the batch.
        json payload = text.empty() ? json::object() : json::parse(text, nullptr, false);
        if (payload.is_discarded()) {
            std::fprintf(stderr, "sync: outbox row %lld holds a payload that is not JSON\n",
                         static_cast<long long>(row["id"].get<std::int64_t>()));
            payload = json::object();
        }
        changes.push_back({{"change_uuid", row["change_uuid"]},
                           {"device_uuid", device},
                           {"entity_table", row["entity_table"]},
                           {"entity_id", row["entity_id"]},
                           {"op", row["op"]},
                           {"payload", std::move(payload)},
                           {"changed_at", row["changed_at"]}});
        // Only these ids are deleted after the reply, so rows queued while the request was out
        // remain.
        ids.emplace_back(row["id"].get<std::int64_t>());
        uploaded.push_back({row["entity_table"].get<std::string>(), row["entity_id"].get<std::string>(),
                            row["op"].get<std::string>(), row["changed_at"].get<std::string>()});
    }
    // A weak pointer lets the reply find out whether the engine still exists before it touches any
    // member.
    const std::weak_ptr<bool> alive = alive_;
    client_->insertChanges(
        changes, [this, pass, alive, ids = std::move(ids), uploaded = std::move(uploaded)](CloudReply reply) {
            if (alive.expired() || stale(pass->generation)) return;
            if (!reply.ok) {
                // On failure the rows stay in the outbox and go again on the next upload.
                recordError(*pass, reply.error);
                return finishUpload(pass);
            }
            std::int64_t remaining = 0;
            try {
                onDb(pass->generation, [&] {
                    database_.exec("DELETE FROM sync_outbox WHERE id IN (" + placeholders(ids.size()) + ")", ids);
                    // Runs inside the same database call as the delete of the sent rows.
                    tombstoneUploadedDeletes(database_, uploaded);
                    remaining = countOutbox(database_);
                });
            } catch (const std::exception& failure) {
                if (stale(pass->generation)) return;
                recordError(*pass, failure.what());
                return finishUpload(pass);
            }
            recordSuccess(*pass);
            setStatus([&](SyncStatus& status) { status.pendingCount = remaining; });
            // The next batch goes at once while rows remain.
            if (remaining > 0 && client_ && client_->hasValidSession()) return uploadBatch(pass);
            finishUpload(pass);
        });
}

void SyncEngine::finishUpload(const std::shared_ptr<Pass>& pass) {
    // Clears the busy flag before settling the token, so a later upload can start.
    uploadBusy_ = false;
    if (settle(pass->token)) pass->done();
}

}  // namespace velmora::sync
