// The main of test programs that run against the test cloud: one cloud for the whole program,
// started before the first test and stopped after the last.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "test_cloud.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    auto& cloud = velmora::sync::testing::TestCloud::instance();
    if (!cloud.start()) return 1;
    const int result = RUN_ALL_TESTS();
    cloud.stop();
    return result;
}
