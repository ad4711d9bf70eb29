/*
 * Tests the id generator and newUuid. next(now) is fed fixed clock readings: an id is the
 * milliseconds since ID_EPOCH_MS times 4096, plus a counter that keeps ids strictly increasing.
 * newId is checked for order, uniqueness across threads and staying below 2^53.
 */
#include "core/db/ids.h"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace velmora::db {
namespace {

constexpr std::int64_t kTwoTo53 = std::int64_t{1} << 53;

TEST(NewId, EncodesMillisecondsSinceTheEpochTimes4096) {
    // At 1000 ms past the epoch the id lies between 1000 * 4096 = 4,096,000 and 4,096,000 + 4095 =
    // 4,100,095. A clock before the epoch lands in the epoch's own range.
    const std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>> cases[] = {
        {ID_EPOCH_MS + 1, {4096, 8191}},
        {ID_EPOCH_MS, {0, 4095}},
        {ID_EPOCH_MS - 86'400'000, {0, 4095}},  // clock set back before the epoch
        {ID_EPOCH_MS + 1000, {4'096'000, 4'100'095}},
    };
    for (const auto& [now, range] : cases) {
        IdGenerator fresh;
        const auto id = fresh.next(now);
        EXPECT_GE(id, range.first) << now;
        EXPECT_LE(id, range.second) << now;
    }
}

TEST(NewId, StrictlyIncreasesWhenTheClockStallsOrGoesBack) {
    IdGenerator generator;
    std::int64_t previous = generator.next(ID_EPOCH_MS + 5000);
    for (int i = 0; i < 5000; ++i) {
        // The clock cycles through 5000, 4000 and 3000 ms past the epoch, so two of every three
        // calls go back in time.
        const auto id = generator.next(ID_EPOCH_MS + 5000 - (i % 3) * 1000);
        ASSERT_GT(id, previous);
        previous = id;
    }
}

TEST(NewId, TenThousandInATightLoopAreDistinctAndExactAsDoubles) {
    std::vector<std::int64_t> ids;
    ids.reserve(10'000);
    for (int i = 0; i < 10'000; ++i) ids.push_back(newId());
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_GT(ids[i], ids[i - 1]);
    // Staying below 2^53 keeps each id exact when it is bound as a REAL.
    EXPECT_LT(ids.back(), kTwoTo53);
    // The lower bound is a fixed millisecond instant passed through the same formula.
    EXPECT_GT(ids.front(), (std::int64_t{1735689600000} - ID_EPOCH_MS) * 4096) << "made after 2025-01-01";
    EXPECT_EQ(static_cast<std::int64_t>(static_cast<double>(ids.back())), ids.back());
}

TEST(NewId, ThreadsNeverReceiveTheSameId) {
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::vector<std::int64_t>> made(kThreads);
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&list] {
            for (int i = 0; i < kEach; ++i) list.push_back(newId());
        });
    for (auto& t : threads) t.join();
    std::set<std::int64_t> all;
    for (const auto& list : made) all.insert(list.begin(), list.end());
    // Any id handed to two threads would shrink the set below 4 * 5000 = 20000.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(NewUuid, IsARandomVersion4Uuid) {
    // Lowercase hex, with version digit 4 and variant digit 8, 9, a or b.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto uuid = newUuid();
        ASSERT_EQ(uuid.size(), 36u);
        ASSERT_TRUE(std::regex_match(uuid, shape)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace velmora::db
