#pragma once

#include <atomic>
#include <cstddef>

namespace velmora {

// A number of bytes that several holders draw on together, from any thread: whatever would
// take the total beyond the capacity is refused before it is held.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t capacity) : capacity_(capacity) {}

    // Takes `bytes` from the budget; false (and nothing taken) when fewer are left.
    bool tryReserve(std::size_t bytes);
    void release(std::size_t bytes);

    std::size_t capacity() const { return capacity_; }
    std::size_t used() const { return used_.load(); }

private:
    const std::size_t capacity_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace velmora
