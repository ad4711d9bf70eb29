// Convergence of the apply rules alone: devices write at random and exchange their captured
// changes through an in-memory change log that delivers late commits out of order and some
// changes twice. After everyone has everything, every database holds the state the last
// writers made.

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include "converge_harness.h"
#include "core/db/timestamps.h"
#include "core/sync/apply.h"

namespace velmora::sync::testing {
namespace {

using nlohmann::json;

// The cloud log as the pull sees it: a change takes its id when it is sent, but one held back
// (an insert whose transaction commits late) becomes visible only when released, after later
// ids; some changes are stored twice (a reply lost after the commit, the upload sent again).
class MemoryLog {
public:
    void append(RemoteChange change, bool holdBack, bool twice) {
        for (int copy = twice ? 2 : 1; copy > 0; --copy) {
            change.id = ++lastId_;
            (holdBack ? held_ : visible_).push_back(change);
        }
    }
    void releaseHeld() {
        visible_.insert(visible_.end(), held_.begin(), held_.end());
        held_.clear();
        std::sort(visible_.begin(), visible_.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    }
    // The visible changes of ids above `after`, ascending, at most `limit`.
    std::vector<RemoteChange> read(std::int64_t after, std::size_t limit) const {
        std::vector<RemoteChange> page;
        for (const auto& change : visible_)
            if (change.id > after && page.size() < limit) page.push_back(change);
        return page;
    }
    std::int64_t lastId() const { return lastId_; }

private:
    std::vector<RemoteChange> visible_;
    std::vector<RemoteChange> held_;
    std::int64_t lastId_ = 0;
};

class ApplyConvergence : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(ApplyConvergence, EveryDeviceEndsWithTheLastWritersState) {
    const std::uint64_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELMORA_CONVERGE_SEEDS=N runs seeds 1..N)");
    ShopWorkload workload(seed);
    std::mt19937_64& random = workload.random();
    const auto roll = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };

    const int deviceCount = std::uniform_int_distribution<int>(2, 4)(random);
    std::vector<std::unique_ptr<ShopDevice>> devices;
    for (int i = 0; i < deviceCount; ++i)
        devices.push_back(std::make_unique<ShopDevice>(std::string(1, char('A' + i)), "device-" + std::to_string(i)));
    ExpectedState expected;
    expected.seed(readSyncedRows(devices.front()->db()));
    MemoryLog log;
    std::vector<std::int64_t> cursor(devices.size(), 0);

    const auto upload = [&](ShopDevice& device) {
        std::vector<UploadedChange> uploaded;
        for (const auto& change : outboxChanges(device.db())) {
            uploaded.push_back({change.entityTable, change.entityId, change.op, change.changedAt});
            log.append(change, roll(5), roll(5));
        }
        device.local().run("DELETE FROM sync_outbox");
        tombstoneUploadedDeletes(device.db(), uploaded);
    };
    const auto pull = [&](std::size_t index, std::size_t limit) {
        const auto page = log.read(cursor[index], limit);
        const auto report = applyRemoteChanges(devices[index]->db(), page);
        ASSERT_FALSE(report.stopped);
        cursor[index] = std::max(cursor[index], report.handledUpTo);
        // A product that rows here still refer to goes out again: a capture like any other.
        expected.record(devices[index]->uuid(), devices[index]->takeNewCaptures());
    };

    std::vector<std::string> history;
    // A failed check between two writes of one millisecond leaves no pinned clock to the next seed.
    struct ClockUnpinned {
        ~ClockUnpinned() { pinClock(std::nullopt); }
    } clockUnpinned;
    const auto write = [&](std::size_t index, bool sameMillisecond) {
        ShopDevice& device = *devices[index];
        history.push_back(device.name() + (sameMillisecond ? " (same millisecond): " + workload.editShared(device)
                                                           : ": " + workload.step(device)));
        expected.record(device.uuid(), device.takeNewCaptures());
        if (roll(30)) upload(device);
        if (roll(30)) {
            ASSERT_NO_FATAL_FAILURE(pull(index, std::uniform_int_distribution<std::size_t>(1, 40)(random)));
        }
    };
    for (int round = 0; round < 120; ++round) {
        const std::size_t index = std::uniform_int_distribution<std::size_t>(0, devices.size() - 1)(random);
        nextMillisecond();
        if (roll(20)) {
            // Two devices write a row they share in one millisecond, the second before it has
            // read the first one's write: versions of equal times that every device must order alike.
            const std::size_t second =
                (index + std::uniform_int_distribution<std::size_t>(1, devices.size() - 1)(random)) % devices.size();
            pinClock(db::nowIso());
            ASSERT_NO_FATAL_FAILURE(write(index, true));
            ASSERT_NO_FATAL_FAILURE(write(second, true));
            pinClock(std::nullopt);
        } else {
            ASSERT_NO_FATAL_FAILURE(write(index, false));
        }
        if (roll(10)) log.releaseHeld();
    }

    // Everyone uploads, the late commits land, everyone reads everything and retries what it
    // refused (a child that came before its parent); again while that sends something.
    const auto outboxEmpty = [&] {
        return std::all_of(devices.begin(), devices.end(),
                           [](const auto& device) { return device->local().count("sync_outbox") == 0; });
    };
    for (int round = 0; round < 4 && (round == 0 || !outboxEmpty()); ++round) {
        for (auto& device : devices) upload(*device);
        log.releaseHeld();
        for (std::size_t index = 0; index < devices.size(); ++index) {
            // A late commit has an id below the cursor: read the whole log again, as the pull's
            // trailing window does.
            cursor[index] = 0;
            ASSERT_NO_FATAL_FAILURE(pull(index, static_cast<std::size_t>(log.lastId())));
            // A child refused before its parent arrived applies now; its own children after it.
            for (auto left = countRetryList(devices[index]->db()), before = left + 1; left > 0 && left < before;)
                before = std::exchange(left, retryRefusedChanges(devices[index]->db()));
            expected.record(devices[index]->uuid(), devices[index]->takeNewCaptures());
        }
    }
    EXPECT_TRUE(outboxEmpty()) << "the devices were still sending changes";

    const auto wanted = expected.finalRows();
    for (auto& device : devices) {
        const auto differences = compareStates(wanted, readSyncedRows(device->db()), expected);
        std::string report;
        for (const auto& line : differences) report += "  " + line + "\n";
        if (!differences.empty())
            for (const auto& line : history) report += "    " + line + "\n";
        EXPECT_TRUE(differences.empty()) << "device " << device->name() << " after seed " << seed << ":\n" << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ApplyConvergence,
                         ::testing::ValuesIn(convergeSeeds({1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20})));

}  // namespace
}  // namespace velmora::sync::testing
