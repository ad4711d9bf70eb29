#pragma once

namespace velmora {

// Fixes glibc's thresholds for handing freed memory back to the system; called before the
// program's first allocations. By default glibc raises them after the first large buffer is
// freed, and then keeps up to 64 MB of freed memory at the top of each of its heaps (threads get
// heaps of their own), out of reach of malloc_trim: the buffers of a restore or an import of a
// long text would stay with the program, and the next large buffer would be taken beside them.
// Does nothing with another C library.
void fixHeapThresholds();

}  // namespace velmora
