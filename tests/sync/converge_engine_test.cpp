// The convergence property of cloud sync: 2 to 4 cores, each with its sync engine signed in to
// one account of the test cloud, write at random on all synchronised tables and sync now and
// then: some passes cut short by a failed request, replies lost after the commit, inserts that
// commit after later ones, inserts refused for committing too late, a cursor moved back
// (changes delivered again), tokens that expire, stops in the middle of a pass, devices offline
// for a while. After everyone has synced fully, every database holds the state the last writers
// made.
//
// VELMORA_CONVERGE_SEEDS=N runs seeds 1..N (default: a few); a failing seed is named in the
// failure together with the operations and faults it played.

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "converge_harness.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_meta.h"
#include "test_cloud.h"

namespace velmora::sync::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kNever = 24 * 3600 * 1000;  // timers the test does not want to fire
const std::string kPassword = "correct-horse-battery";

// One core: its data, its engine and what the engine told.
struct Core {
    Core(std::string name, std::string uuid, const fs::path& configDir, std::uint64_t seed)
        : device(name, std::move(uuid)) {
        SyncEngine::Options options;
        options.pollIntervalMs = kNever;
        options.wakeDelayMs = kNever;
        options.watchNetwork = false;
        // Small batches and pages, so that a pass spans many requests.
        options.uploadBatchSize = 3 + static_cast<int>(seed % 5);
        options.pullPageSize = 4 + static_cast<int>(seed % 7);
        engine = std::make_unique<SyncEngine>(
            device.db(), configDir.string(), "Linux test", [this](const SyncStatus& status) { phase = status.phase; },
            [this] { ++appliedPasses; }, options);
    }

    void syncOnce() {
        bool done = false;
        engine->syncOnce([&done] { done = true; });
        if (!waitUntil([&] { return done; })) throw std::runtime_error(device.name() + ": sync pass did not end");
    }
    std::int64_t outboxSize() { return device.local().count("sync_outbox"); }
    // The start's own pass has sent what was queued: the phase turns online with its first
    // reply, while its upload may still go on and take rows a later pass of the test means to send.
    bool startSettled() { return phase == "online" && outboxSize() == 0; }

    ShopDevice device;
    std::unique_ptr<SyncEngine> engine;
    std::string phase;
    int appliedPasses = 0;
    bool offline = false;
};

class EngineConvergence : public ::testing::TestWithParam<std::uint64_t> {
protected:
    void SetUp() override {
        cloud().faults({{"reset", true}});
        root_ = fs::temp_directory_path() /
                ("velmora-converge-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        fs::remove_all(root_);
    }
    void TearDown() override {
        cloud().faults({{"release", true}, {"reset", true}});
        cores_.clear();
        fs::remove_all(root_);
    }
    static TestCloud& cloud() { return TestCloud::instance(); }

    // A core configured for the test cloud and signed in to the seed's account; the first
    // creates the account.
    Core& addCore(std::uint64_t seed) {
        const auto index = cores_.size();
        const std::string name(1, char('A' + index));
        cores_.push_back(std::make_unique<Core>(name, "device-" + std::to_string(index) + "-" + std::to_string(seed),
                                                root_ / name, seed));
        Core& core = *cores_.back();
        const auto saved = await<SyncConfigResult>([&](auto done) {
            core.engine->saveConfig({cloud().url(), cloud().anonKey(), "端末" + name, true}, done);
        });
        EXPECT_TRUE(saved.ok) << saved.error;
        const std::string email =
            "converge-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + "@example.com";
        const auto signedIn = await<AuthResult>([&](auto done) {
            if (index == 0)
                core.engine->signUp(email, kPassword, "収束テスト", done);
            else
                core.engine->signIn(email, kPassword, done);
        });
        EXPECT_FALSE(signedIn.error.has_value()) << *signedIn.error;
        const auto started = await<SyncStartResult>([&](auto done) { core.engine->start(done); });
        EXPECT_TRUE(started.started);
        EXPECT_TRUE(waitUntil([&] { return core.startSettled(); })) << core.phase;
        return core;
    }

    std::vector<std::unique_ptr<Core>> cores_;
    fs::path root_;
};

TEST_P(EngineConvergence, EveryCoreEndsWithTheLastWritersState) {
    const std::uint64_t seed = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELMORA_CONVERGE_SEEDS=N runs seeds 1..N)");
    ShopWorkload workload(seed);
    auto& random = workload.random();
    const auto roll = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };
    const auto any = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };

    ExpectedState expected;
    std::vector<std::string> history;
    const int coreCount = std::uniform_int_distribution<int>(2, 4)(random);
    for (int i = 0; i < coreCount; ++i) {
        Core& core = addCore(seed);
        if (i == 0) expected.seed(readSyncedRows(core.device.db()));
        // Rows that predate capture (the seeded categories) are queued once at the first start.
        expected.record(core.device.uuid(), core.device.takeNewCaptures());
    }
    ASSERT_FALSE(HasFailure());

    // One pass of the core under a fault the test cloud plays.
    const auto faultedPass = [&](Core& core) {
        switch (any(8)) {
            case 0:
                cloud().faults({{"drop_reply", 1}});
                history.push_back(core.device.name() + " sync, reply lost after commit");
                return core.syncOnce();
            case 1:
                cloud().faults({{"garbage_reply", 1}});
                history.push_back(core.device.name() + " sync, one garbage reply");
                return core.syncOnce();
            case 2: {
                cloud().faults({{"expire_tokens", true}});
                history.push_back(core.device.name() + " sync, tokens expired");
                return core.syncOnce();
            }
            case 3: {
                // Changes delivered again: the cursor moves back and the record of applied
                // changes is lost.
                const auto cursor = std::stoll("0" + readSyncMetaKey(core.device.db(), LAST_REV_KEY));
                writeSyncMetaKey(core.device.db(), LAST_REV_KEY,
                                 std::to_string(std::uniform_int_distribution<std::int64_t>(0, cursor)(random)));
                if (roll(50)) core.device.local().run("DELETE FROM sync_applied");
                history.push_back(core.device.name() + " sync after the cursor moved back");
                return core.syncOnce();
            }
            case 4: {
                // Stopped in the middle of a pass, started again.
                bool done = false;
                core.engine->syncOnce([&done] { done = true; });
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                core.engine->stop();
                EXPECT_TRUE(done) << "stop answers the pass under way";
                core.phase.clear();
                const auto started = await<SyncStartResult>([&](auto answer) { core.engine->start(answer); });
                EXPECT_TRUE(started.started);
                EXPECT_TRUE(waitUntil([&] { return core.startSettled(); })) << core.phase;
                history.push_back(core.device.name() + " sync stopped mid-pass and started again");
                return;
            }
            case 5: {
                // An insert that commits after later ones: the held upload's ids lie below ids
                // that others have already pulled past.
                if (core.outboxSize() == 0) return core.syncOnce();
                cloud().faults({{"hold_next_insert", 1}});
                bool done = false;
                core.engine->syncOnce([&done] { done = true; });
                EXPECT_TRUE(waitUntil([&] {
                    return cloud().faults(json::object())["faults"]["hold_next_insert"] == 0;
                })) << "the insert was not held (outbox "
                    << core.outboxSize() << ")";
                for (auto& other : cores_)
                    if (other.get() != &core && !other->offline) other->syncOnce();
                cloud().faults({{"release", true}});
                EXPECT_TRUE(waitUntil([&] { return done; }));
                history.push_back(core.device.name() + " sync with its insert committing after the others' passes");
                return;
            }
            case 6:
                // An insert that would commit too late for the pulls that passed over its ids: the
                // cloud refuses it, and the changes go out again with a later pass.
                cloud().faults({{"age_next_insert", 45}});
                history.push_back(core.device.name() + " sync, its insert refused for committing too late");
                return core.syncOnce();
            default:
                history.push_back(core.device.name() + " sync");
                return core.syncOnce();
        }
    };

    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        Core& core = *cores_[any(cores_.size())];
        nextMillisecond();
        history.push_back(core.device.name() + ": " + workload.step(core.device));
        expected.record(core.device.uuid(), core.device.takeNewCaptures());
        if (roll(8)) {
            core.offline = !core.offline;
            history.push_back(core.device.name() + (core.offline ? " goes offline" : " comes back"));
        }
        if (!core.offline && roll(35)) faultedPass(core);
    }
    ASSERT_FALSE(HasFailure());

    // Everyone back online and synced until nothing moves: every outbox empty and a round in
    // which no core applied anything.
    cloud().faults({{"release", true}, {"reset", true}});
    bool settled = false;
    for (int round = 0; round < 12 && !settled; ++round) {
        settled = true;
        for (auto& core : cores_) {
            const int before = core->appliedPasses;
            const bool pending = core->outboxSize() > 0;
            core->syncOnce();
            settled = settled && !pending && core->appliedPasses == before;
        }
    }
    EXPECT_TRUE(settled) << "the cores were still exchanging changes";
    // What the passes sent again (a product that rows of the core still refer to).
    for (auto& core : cores_) expected.record(core->device.uuid(), core->device.takeNewCaptures());

    const auto wanted = expected.finalRows();
    for (auto& core : cores_) {
        const auto differences = compareStates(wanted, readSyncedRows(core->device.db()), expected);
        std::string report;
        for (const auto& line : differences) report += "  " + line + "\n";
        if (!differences.empty())
            for (const auto& line : history) report += "    " + line + "\n";
        EXPECT_TRUE(differences.empty()) << "core " << core->device.name() << ", seed " << seed << ":\n" << report;
        EXPECT_EQ(core->outboxSize(), 0);
    }
}

// A few seeds by default, to keep the run short: each takes 10 to 40 seconds against the test cloud.
INSTANTIATE_TEST_SUITE_P(Seeds, EngineConvergence, ::testing::ValuesIn(convergeSeeds({1, 2, 3, 6, 8})));

}  // namespace
}  // namespace velmora::sync::testing
