/*
 * Checks that isCountedStatus accepts the lowercase texts paid and pending and rejects refunded,
 * cancelled, a capitalised Paid and the empty string.
 */
#include "core/primitives/order_status.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CountedStatus, PaidAndPendingCount) {
    EXPECT_TRUE(isCountedStatus("paid"));
    EXPECT_TRUE(isCountedStatus("pending"));
    EXPECT_FALSE(isCountedStatus("refunded"));
    EXPECT_FALSE(isCountedStatus("cancelled"));
    EXPECT_FALSE(isCountedStatus("Paid"));
    EXPECT_FALSE(isCountedStatus(""));
}

}  // namespace
}  // namespace velmora
