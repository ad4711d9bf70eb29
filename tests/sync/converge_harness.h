#pragma once

// The pieces of the convergence test: a random workload that writes through the repository as
// the application does, the final state every device must reach (by last writer, from the
// changes the devices captured) and the comparison of databases table by table.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/backups.h"
#include "core/data/data_store.h"
#include "core/data/repository.h"
#include "core/platform/memory_platform.h"
#include "local_db.h"

namespace velmora::sync::testing {

// One device's data: a desktop-like database, the repository over it and its backups.
class ShopDevice {
public:
    ShopDevice(std::string name, std::string deviceUuid);

    const std::string& name() const { return name_; }
    const std::string& uuid() const { return uuid_; }
    LocalDb& local() { return local_; }
    db::Database& db() { return local_.db(); }
    data::Repository& repository() { return repository_; }
    backup::Backups& backups() { return backups_; }

    // The changes captured since the last call, oldest first, also those already uploaded.
    std::vector<db::Row> takeNewCaptures();

private:
    std::string name_;
    std::string uuid_;
    LocalDb local_;
    platform::MemoryPlatform platform_;
    data::Repository repository_;
    data::DataStore store_;
    backup::Backups backups_;
    std::int64_t lastCapture_ = 0;
};

// Random writes on all eleven synchronised tables, parents and children, through the
// repository. Names and order numbers carry a global counter so that no two rows ever compete
// for a unique value (that is the user's conflict, not the sync's). Expenses set and clear their
// category, product and lot, whose deletes clear those references. Some products are only ever
// referred to by expenses and lots, and only those are deleted directly: an order line or a stock
// entry keeps its product from being deleted (the program archives products instead). A sold
// product goes only with a restore from a file that lacks it, which other devices still selling
// it answer by sending the product again.
class ShopWorkload {
public:
    explicit ShopWorkload(std::uint64_t seed) : random_(seed) {}

    // Makes one random write on the device and answers what it did, for the failure report.
    std::string step(ShopDevice& device);
    // A write to a row that other devices are likely to write too: a shared setting or one of
    // the first products.
    std::string editShared(ShopDevice& device);

    std::mt19937_64& random() { return random_; }

private:
    std::int64_t pick(std::int64_t low, std::int64_t high);
    bool chance(int percent) { return pick(1, 100) <= percent; }
    std::optional<Id> anyRow(ShopDevice& device, const std::string& sql);
    std::string unique(const std::string& prefix) { return prefix + std::to_string(++counter_); }

    std::mt19937_64 random_;
    std::int64_t counter_ = 0;
};

// The seeds to run: `defaults`, or 1..N when VELMORA_CONVERGE_SEEDS=N.
std::vector<std::uint64_t> convergeSeeds(std::vector<std::uint64_t> defaults);

// Waits until the wall clock has passed the millisecond of the last call, so that writes made
// one after another never share a millisecond (the capture triggers stamp deletes with the
// database's clock, the repository stamps updates with the same clock).
void nextMillisecond();

// The time the devices' repositories stamp their writes with: the wall clock, or the time
// given here until it is taken back with nullopt, for writes on two devices in one millisecond.
void pinClock(std::optional<std::string> at);

// The state every device must reach: for each row the version written last (by its time, a
// delete winning a tie, equal upserts ordered by device as the apply orders them), then the
// rows that a delete of their parent or grandparent ended: every descendant written at or
// before the ancestor's latest delete, and every child of a parent that is gone; last the
// references such deletes clear, by the same measure.
class ExpectedState {
public:
    // The rows every device starts with (the seeded system categories): each device's own
    // migration stamps them, so their times take no part in a comparison until a write replaces them.
    void seed(const std::map<std::string, std::map<std::string, nlohmann::json>>& rows);
    void record(const std::string& deviceUuid, const std::vector<db::Row>& captures);
    // Every table's rows, keyed by the row's key as text, each row holding every synced column.
    std::map<std::string, std::map<std::string, nlohmann::json>> finalRows() const;
    bool isSeed(const std::string& table, const std::string& key) const;

private:
    struct Version {
        std::int64_t timeMs = 0;
        bool deleted = false;
        std::string deviceUuid;
        std::int64_t sequence = 0;
        bool seed = false;
        nlohmann::json payload;
    };
    static bool newer(const Version& candidate, const Version& current);

    std::map<std::pair<std::string, std::string>, Version> versions_;
    std::map<std::pair<std::string, std::string>, std::int64_t> lastDeleteMs_;
    std::int64_t sequence_ = 0;
};

// Every synced table of the device, keyed by the row's key as text.
std::map<std::string, std::map<std::string, nlohmann::json>> readSyncedRows(db::Database& db);

// The differences between two states, one line each, at most `limit`; empty when equal. Rows
// still as seeded are compared without their timestamps.
std::vector<std::string> compareStates(const std::map<std::string, std::map<std::string, nlohmann::json>>& expected,
                                       const std::map<std::string, std::map<std::string, nlohmann::json>>& actual,
                                       const ExpectedState& model, std::size_t limit = 20);

}  // namespace velmora::sync::testing
