// The engine's pull: pages of the cloud change log read from the cursor, the ids passed over asked
// for again, and the changes applied.

#include <algorithm>
#include <charconv>
#include <set>

#include <QDateTime>

#include "core/sync/apply.h"
#include "core/sync/sync_meta.h"
#include "core/sync/sync_pass.h"

namespace velmora::sync {

namespace {

using nlohmann::json;

std::int64_t parseCursor(const std::string& text) {
    std::int64_t value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || rest != text.data() + text.size() || value < 0) return 0;
    return value;
}

// Those of these change_uuids recorded as applied.
std::set<std::string> appliedAmong(db::Database& db, const db::Params& uuids) {
    std::set<std::string> applied;
    if (uuids.empty()) return applied;
    for (const auto& row : db.select(
             "SELECT change_uuid FROM sync_applied WHERE change_uuid IN (" + placeholders(uuids.size()) + ")", uuids))
        applied.insert(row["change_uuid"].get<std::string>());
    return applied;
}

// The ids of the rows of a reply, ascending.
std::vector<std::int64_t> rowIds(const json& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& row : rows)
        if (row.is_object() && row.contains("id") && row["id"].is_number_integer())
            ids.push_back(row["id"].get<std::int64_t>());
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

void SyncEngine::pull(std::function<void()> done) {
    if (pullBusy_ || !client_ || !client_->hasValidSession()) return done();
    pullBusy_ = true;
    auto pass = std::make_shared<Pass>();
    pass->generation = generation_.load();
    pass->session = session_;
    pass->done = std::move(done);
    pass->token = await(pass->done);
    try {
        onDb(pass->generation, [&] {
            pass->cursor = parseCursor(readSyncMetaKey(database_, LAST_REV_KEY));
            pass->awaited = AwaitedIds::parse(readSyncMetaKey(database_, AWAITED_IDS_KEY));
        });
    } catch (const std::exception& failure) {
        return finishPull(pass, failure.what());
    }
    pass->readFrom = pass->cursor;
    if (pass->awaited.empty()) return pullPage(pass);
    pullAwaited(pass);
}

// Ids are given out when an insert starts but become visible when it commits, so an id below
// the cursor can still appear. Every id a read passed over is asked for by the pulls that follow
// until the cloud's clock has gone past the time by which it must have committed. The cloud
// refuses the commit of a change row whose transaction began more than 30 seconds before (the
// constraint trigger of cloud/schema.sql): such an insert fails, its device keeps the changes in
// its outbox and sends them again, and they come back with new ids above every cursor. So an id
// passed over either shows up while it is still asked for, or never shows up at all.
void SyncEngine::pullAwaited(const std::shared_ptr<Pass>& pass) {
    readChanges(
        pass,
        [&](std::function<void(CloudReply)> answer) {
            client_->selectChangesMatching(pass->awaited.filter(), options_.pullPageSize, std::move(answer));
        },
        [this, pass](const CloudReply& reply) {
            std::optional<std::int64_t> stoppedAt;
            if (!applyRows(pass, reply.body, stoppedAt)) return;
            std::vector<std::int64_t> arrived = rowIds(reply.body);
            if (stoppedAt) std::erase_if(arrived, [&](std::int64_t id) { return id >= *stoppedAt; });
            pass->awaited.arrived(arrived);
            // Only a read that brought everything it asked for settles the ids that are due.
            if (!stoppedAt && static_cast<int>(reply.body.size()) < options_.pullPageSize)
                pass->awaited.settle(replyTime(reply));
            pullPage(pass);
        });
}

// A page is read in full, unless notices hold rows above where it starts: it is then listed by
// id and change_uuid first, so that a row the notice brought is not sent again.
void SyncEngine::pullPage(const std::shared_ptr<Pass>& pass) {
    const bool listFirst = noticed_.upper_bound(pass->readFrom) != noticed_.end();
    readChanges(
        pass,
        [&](std::function<void(CloudReply)> answer) {
            if (listFirst)
                client_->selectChangeIds(pass->readFrom, options_.pullPageSize, std::move(answer));
            else
                client_->selectChanges(pass->readFrom, options_.pullPageSize, std::move(answer));
        },
        [this, pass, listFirst](const CloudReply& reply) {
            if (listFirst) return completeListing(pass, reply);
            finishPage(pass, reply, reply.body);
        });
}

void SyncEngine::completeListing(const std::shared_ptr<Pass>& pass, const CloudReply& listing) {
    json rows = json::array();
    std::vector<std::int64_t> wanted;
    try {
        std::vector<std::pair<std::int64_t, std::string>> listed;  // a row without a change_uuid: ""
        db::Params uuids;
        for (const auto& row : listing.body) {
            if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer()) continue;
            const json uuid = row.value("change_uuid", json());
            listed.emplace_back(row["id"].get<std::int64_t>(), uuid.is_string() ? uuid.get<std::string>() : "");
            if (!listed.back().second.empty()) uuids.push_back(listed.back().second);
        }
        std::set<std::string> applied;
        onDb(pass->generation, [&] { applied = appliedAmong(database_, uuids); });
        for (const auto& [id, uuid] : listed) {
            if (uuid.empty()) {
                wanted.push_back(id);
                continue;
            }
            if (applied.contains(uuid)) continue;
            const auto held = noticed_.find(id);
            if (held != noticed_.end() && held->second["change_uuid"] == uuid)
                rows.push_back(held->second);
            else
                wanted.push_back(id);
        }
    } catch (const std::exception& failure) {
        return finishPull(pass, failure.what());
    }
    if (wanted.empty()) return finishPage(pass, listing, rows);
    std::sort(wanted.begin(), wanted.end());
    readChanges(
        pass, [&](std::function<void(CloudReply)> answer) { client_->selectChangesWithIds(wanted, std::move(answer)); },
        [this, pass, listing, rows = std::move(rows), wanted](const CloudReply& fetched) mutable {
            // The log only grows: a listed row that does not come is an error of the service,
            // and the cursor stays where it was.
            if (rowIds(fetched.body) != wanted)
                return finishPull(pass, "the cloud service did not send every change row it listed");
            for (const auto& row : fetched.body) rows.push_back(row);
            finishPage(pass, listing, rows);
        });
}

void SyncEngine::finishPage(const std::shared_ptr<Pass>& pass, const CloudReply& listing, const json& rows) {
    std::optional<std::int64_t> stoppedAt;
    if (!applyRows(pass, rows, stoppedAt)) return;
    std::vector<std::int64_t> read = rowIds(listing.body);
    if (read.empty()) return finishPull(pass, std::nullopt);
    const std::int64_t until = replyTime(listing) + options_.lateCommitSeconds;
    if (stoppedAt) {
        // A change failed for a passing reason: the cursor stays below it, to read it again.
        std::erase_if(read, [&](std::int64_t id) { return id > *stoppedAt; });
        pass->awaited.passedOver(pass->readFrom, read, until);
        pass->cursor = std::max(pass->cursor, *stoppedAt - 1);
        return finishPull(pass, std::nullopt);
    }
    pass->awaited.passedOver(pass->readFrom, read, until);
    pass->cursor = std::max(pass->cursor, read.back());
    pass->readFrom = read.back();
    if (static_cast<int>(listing.body.size()) < options_.pullPageSize) return finishPull(pass, std::nullopt);
    pullPage(pass);
}

void SyncEngine::readChanges(const std::shared_ptr<Pass>& pass,
                             const std::function<void(std::function<void(CloudReply)>)>& send,
                             std::function<void(const CloudReply&)> next) {
    const std::weak_ptr<bool> alive = alive_;
    send([this, pass, alive, next = std::move(next)](CloudReply reply) {
        if (alive.expired() || stale(pass->generation)) return;
        if (!reply.ok) return finishPull(pass, reply.error);
        next(reply);
    });
}

bool SyncEngine::applyRows(const std::shared_ptr<Pass>& pass, const json& rows,
                           std::optional<std::int64_t>& stoppedAt) {
    std::vector<RemoteChange> changes;
    for (const auto& row : rows) {
        std::string error;
        if (auto change = parseRemoteChange(row, error))
            changes.push_back(std::move(*change));
        else
            std::fprintf(stderr, "sync: change row refused: %s\n", error.c_str());
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ApplyReport report;
    try {
        onDb(pass->generation, [&] {
            db::Params uuids;
            for (const auto& change : changes)
                if (!change.changeUuid.empty()) uuids.push_back(change.changeUuid);
            const std::set<std::string> seen = appliedAmong(database_, uuids);
            std::vector<RemoteChange> fresh;
            for (auto& change : changes)
                if (!seen.contains(change.changeUuid)) fresh.push_back(std::move(change));
            report = applyRemoteChanges(database_, fresh);
            std::vector<db::SqlStatement> record;
            const std::string at = now();
            for (const auto& change : fresh) {
                if (report.stopped && change.id > report.handledUpTo) {
                    stoppedAt = change.id;
                    break;
                }
                if (!change.changeUuid.empty())
                    record.push_back({"INSERT OR IGNORE INTO sync_applied (change_uuid, applied_at) VALUES (?, ?)",
                                      {change.changeUuid, at}});
            }
            if (!record.empty()) database_.execInTransaction(record);
        });
    } catch (const std::exception& failure) {
        finishPull(pass, failure.what());
        return false;
    }
    pass->applied += report.applied;
    return true;
}

void SyncEngine::holdNotice(const json& record) {
    // Enough for a burst of several pages; beyond it, rows are read in full as without notices.
    constexpr std::size_t MAX_HELD = 2000;
    if (noticed_.size() >= MAX_HELD || !record.is_object()) return;
    // The service leaves out of a notice the values too large for it: only a whole row stands
    // for the row.
    std::string error;
    const auto change = record.contains("payload") ? parseRemoteChange(record, error) : std::nullopt;
    if (!change || change->changeUuid.empty()) return;
    noticed_.emplace(change->id, record);
}

std::int64_t SyncEngine::replyTime(const CloudReply& reply) const {
    if (reply.serverTime > 0) return reply.serverTime;
    return options_.nowSeconds ? options_.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

void SyncEngine::finishPull(const std::shared_ptr<Pass>& pass, const std::optional<std::string>& error) {
    if (stale(pass->generation)) return;
    if (error) {
        recordError(*pass, *error);
    } else {
        std::int64_t refused = 0;
        try {
            onDb(pass->generation, [&] {
                SyncMetaPatch position;
                position.lastRev = pass->cursor;
                position.awaitedIds = pass->awaited.text();
                writeSyncMeta(database_, position);
                // Changes refused earlier may fit now that more has arrived (a parent, say).
                refused = pass->applied > 0 ? retryRefusedChanges(database_) : countRetryList(database_);
            });
            noticed_.erase(noticed_.begin(), noticed_.upper_bound(pass->cursor));
            if (pass->applied > 0 && onApplied_) onApplied_();
            setStatus([&](SyncStatus& status) { status.refusedCount = refused; });
            heartbeat();
            recordSuccess(*pass);
        } catch (const std::exception& failure) {
            if (stale(pass->generation)) return;
            recordError(*pass, failure.what());
        }
    }
    pullBusy_ = false;
    if (settle(pass->token)) pass->done();
}

}  // namespace velmora::sync
