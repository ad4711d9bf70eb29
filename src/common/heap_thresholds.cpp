#include "common/heap_thresholds.h"

#include <cstdlib>  // names the C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora {

void fixHeapThresholds() {
#if defined(__GLIBC__)
    // Blocks from 128 KB on are mapped on their own and unmapped when freed; a heap's free top
    // beyond 128 KB goes back at once.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace velmora
