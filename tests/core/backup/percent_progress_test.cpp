/*
 * Tests PercentProgress, which passes a (done, total) step on to a Progress callback, with its
 * task name, only when the step reaches a new whole percent. handedOn feeds a list of steps
 * through one PercentProgress and returns the steps the callback actually received.
 */
#include "core/backup/percent_progress.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using velmora::backup::PercentProgress;
using velmora::backup::Progress;

namespace {

using Step = std::pair<std::int64_t, std::int64_t>;  // done, total

std::vector<Step> handedOn(const std::vector<Step>& steps) {
    std::vector<Step> seen;
    const Progress progress = [&](std::string_view task, std::int64_t done, std::int64_t total) {
        EXPECT_EQ(task, "restore");
        seen.emplace_back(done, total);
    };
    PercentProgress percent(progress, "restore");
    for (const auto& [done, total] : steps) percent(done, total);
    return seen;
}

// In the jump case, 1/300 is 0%, 299/300 is 99% and 300/300 is 100%. Passing over many percents at
// once gives one event, not one per percent skipped.
TEST(PercentProgress, HandsOnTheFirstStepOfEachWholePercent) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<Step> expected;
    } cases[] = {
        {"steps within one percent give one event", {{0, 1000}, {5, 1000}, {9, 1000}}, {{0, 1000}}},
        {"each new percent is handed on, the end too",
         {{0, 1000}, {9, 1000}, {10, 1000}, {19, 1000}, {25, 1000}, {1000, 1000}},
         {{0, 1000}, {10, 1000}, {25, 1000}, {1000, 1000}}},
        {"a jump over several percents is one event",
         {{1, 300}, {299, 300}, {300, 300}},
         {{1, 300}, {299, 300}, {300, 300}}},
        {"a total of nothing counts as one step", {{0, 0}, {0, 0}}, {{0, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(handedOn(c.steps), c.expected) << c.what;
}

// Percents 0 through 100 each give exactly one event, 101 in all, and the final step is among
// them.
TEST(PercentProgress, AMillionStepsGiveAHundredAndOneEvents) {
    std::vector<Step> steps;
    for (std::int64_t done = 0; done <= 1'000'000; ++done) steps.emplace_back(done, 1'000'000);
    const auto seen = handedOn(steps);
    ASSERT_EQ(seen.size(), 101u);
    EXPECT_EQ(seen.back(), Step(1'000'000, 1'000'000));
}

// A default-constructed Progress has no receiver, and calling the wrapper with it must not throw.
TEST(PercentProgress, WithoutAReceiverNothingHappens) {
    const Progress none;
    PercentProgress percent(none, "backup");
    EXPECT_NO_THROW(percent(50, 100));
}

}  // namespace
