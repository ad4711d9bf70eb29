#include "common/byte_budget.h"

namespace velmora {

bool ByteBudget::tryReserve(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
        if (bytes > capacity_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void ByteBudget::release(std::size_t bytes) { used_.fetch_sub(bytes); }

}  // namespace velmora
