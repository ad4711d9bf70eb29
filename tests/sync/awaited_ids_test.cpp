/*
 * Tests AwaitedIds, which keeps sorted ranges of ids that a read skipped past, each with the time
 * it waits until. passedOver records the gaps between a starting id and the ids read. arrived
 * removes single ids, splitting a range where needed. settle drops ranges whose time has come.
 * filter renders the ranges as query text, and text/parse carry them as a string.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/sync/awaited_ids.h"

namespace velmora::sync {
namespace {

using Range = AwaitedIds::Range;
using Ranges = std::vector<Range>;

TEST(AwaitedIds, IdsPassedOverByAReadAreAwaitedUntilTheirTime) {
    struct Case {
        std::int64_t after;
        std::vector<std::int64_t> read;
        Ranges awaited;
    };
    // Second case traced: after 10, reading 11, 14, 15 and 20 leaves gaps 12..13 and 16..19, each
    // stamped 100. Contiguous reads or no reads leave nothing awaited.
    const Case cases[] = {
        {10, {11, 12, 13}, {}},
        {10, {11, 14, 15, 20}, {{12, 13, 100}, {16, 19, 100}}},
        {0, {3}, {{1, 2, 100}}},
        {5, {}, {}},
    };
    for (const Case& c : cases) {
        AwaitedIds ids;
        ids.passedOver(c.after, c.read, 100);
        EXPECT_EQ(ids.ranges(), c.awaited) << c.after << " " << c.read.size();
    }
}

TEST(AwaitedIds, ArrivalsSplitTheirRangeAndReadsAtTheDueTimeSettleIt) {
    AwaitedIds ids;
    ids.passedOver(10, {20}, 100);  // 11..19
    ids.passedOver(20, {25}, 160);  // 21..24: 20 came, so the two stay apart
    ASSERT_EQ(ids.ranges(), (Ranges{{11, 19, 100}, {21, 24, 160}}));

    // 99 lies in no range and is ignored; 11 and 19 trim range ends, while 15 and 22 split their
    // ranges in two.
    ids.arrived({11, 15, 19, 22, 99});
    EXPECT_EQ(ids.ranges(), (Ranges{{12, 14, 100}, {16, 18, 100}, {21, 21, 160}, {23, 24, 160}}));
    EXPECT_EQ(ids.filter(),
              "(and(id.gte.12,id.lte.14),and(id.gte.16,id.lte.18),and(id.gte.21,id.lte.21),"
              "and(id.gte.23,id.lte.24))");

    // Settling is inclusive of the time: 99 keeps everything, 100 drops both ranges stamped 100.
    ids.settle(99);
    EXPECT_EQ(ids.ranges().size(), 4u) << "settled before its time";
    ids.settle(100);
    EXPECT_EQ(ids.ranges(), (Ranges{{21, 21, 160}, {23, 24, 160}}));
    ids.settle(160);
    EXPECT_TRUE(ids.empty());
}

TEST(AwaitedIds, OverlappingRangesJoinAndKeepTheLaterTime) {
    // A cursor moved back: a read passes over ids already awaited.
    AwaitedIds ids;
    ids.passedOver(0, {6}, 100);    // 1..5
    ids.passedOver(3, {9}, 200);    // 4..8
    ids.passedOver(10, {12}, 150);  // 11, apart from 1..8
    // 1..5 and 4..8 overlap, so they join into 1..8 and keep max(100, 200) = 200.
    EXPECT_EQ(ids.ranges(), (Ranges{{1, 8, 200}, {11, 11, 150}}));
    ids.passedOver(8, {12}, 120);  // 9 and 10 fill the space between the two
    EXPECT_EQ(ids.ranges(), (Ranges{{1, 11, 200}}));
}

// The 300 single odd ids plus 651..999 exceed MAX_RANGES, which forces joins. Every passed-over id
// must still fall inside some range.
TEST(AwaitedIds, ManyRangesAreJoinedWithoutLosingAnAwaitedId) {
    AwaitedIds ids;
    std::vector<std::int64_t> read;
    for (std::int64_t id = 2; id <= 600; id += 2) read.push_back(id);  // every odd id passed over
    for (std::int64_t id = 601; id <= 650; ++id) read.push_back(id);   // then fifty in a row
    read.push_back(1000);                                              // and 651..999 passed over
    ids.passedOver(0, read, 100);
    ASSERT_EQ(ids.ranges().size(), AwaitedIds::MAX_RANGES);
    std::vector<std::int64_t> passed;
    for (std::int64_t id = 1; id < 600; id += 2) passed.push_back(id);
    for (std::int64_t id = 651; id < 1000; ++id) passed.push_back(id);
    for (const auto id : passed) {
        const bool covered = std::any_of(ids.ranges().begin(), ids.ranges().end(),
                                         [id](const Range& r) { return r.low <= id && id <= r.high; });
        ASSERT_TRUE(covered) << id;
    }
    // The nearest ranges were joined; the one far from the others stays as it was.
    EXPECT_EQ(ids.ranges().back(), (Range{651, 999, 100}));
}

TEST(AwaitedIds, TextRoundTripsAndAnythingUnreadableAwaitsNothing) {
    AwaitedIds ids;
    ids.passedOver(10, {14, 20}, 1700000000);
    EXPECT_EQ(AwaitedIds::parse(ids.text()).ranges(), ids.ranges());
    EXPECT_EQ(AwaitedIds().text(), "[]");
    // Malformed or inconsistent text yields an empty set rather than an error.
    for (const char* text :
         {"", "[]", "not json", "{}", "[[1]]", "[[5,2,0]]", "[[0,2,0]]", "[[1,2,\"x\"]]", "[[1,2,3],\"x\"]"})
        EXPECT_TRUE(AwaitedIds::parse(text).empty()) << text;
}

}  // namespace
}  // namespace velmora::sync
