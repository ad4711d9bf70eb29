/*
 * Calls fixHeapThresholds first, then returns start_application's exit code.
 */
#include "common/heap_thresholds.h"
#include "shell/start_application.h"

int main(int argc, char** argv) {
    velmora::fixHeapThresholds();
    return velmora::shell::start_application(argc, argv);
}
