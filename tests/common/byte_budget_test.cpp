/*
 * Checks a byte budget that counts bytes against a fixed capacity. reserve always counts, even
 * past the capacity. tryReserve refuses anything past the capacity plus an optional slack. A
 * BudgetReservation holds one amount that it can set, grow or shrink, and it gives the amount back
 * when destroyed.
 */
#include "common/byte_budget.h"

#include <gtest/gtest.h>

namespace {

using velmora::BudgetReservation;
using velmora::ByteBudget;

TEST(ByteBudget, MemoryCountedPastTheCapacityRefusesEverythingUntilItIsGivenBack) {
    ByteBudget budget(1000);
    budget.reserve(1200);  // grown already, counted afterwards
    EXPECT_FALSE(budget.tryReserve(1));
    EXPECT_FALSE(budget.tryReserve(1, 100)) << "past the slack too";
    // 1,200 + 50 = 1,250 fits under 1,000 + 300 of slack, and the budget now counts 1,250.
    EXPECT_TRUE(budget.tryReserve(50, 300)) << "within the slack";
    budget.release(1250);
    EXPECT_TRUE(budget.tryReserve(1000));
    EXPECT_FALSE(budget.tryReserve(1));
}

TEST(ByteBudget, AReservationHoldsWhatItLastCountedAndGivesItAllBack) {
    ByteBudget budget(1000);
    {
        BudgetReservation kept(&budget);
        kept.holdAnyway(700);
        EXPECT_EQ(budget.used(), 700u);
        // holdAnyway sets the held amount rather than adding to it, and may go past the capacity.
        kept.holdAnyway(1500);
        EXPECT_EQ(budget.used(), 1500u);
        EXPECT_FALSE(kept.tryAdd(1));
        kept.holdAnyway(200);
        EXPECT_EQ(budget.used(), 200u);
        EXPECT_TRUE(kept.tryAdd(800));
        EXPECT_EQ(budget.used(), 1000u);
        kept.release(300);
        EXPECT_EQ(budget.used(), 700u);
        kept.release(5000);
        EXPECT_EQ(budget.used(), 0u) << "no more than it holds";
        kept.holdAnyway(100);
    }
    // The 100 still held at the end of the scope goes back when the reservation is destroyed.
    EXPECT_EQ(budget.used(), 0u);
}

TEST(ByteBudget, TheRefusalNamesTheCapacityInJapanese) {
    EXPECT_EQ(ByteBudget(256u << 20).refusal(),
              "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて256 MBまでです");
}

}  // namespace
