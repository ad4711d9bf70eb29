#pragma once

#include <atomic>
#include <cstddef>
#include <string>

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
    // What is told when the budget refuses: its capacity in MB.
    std::string refusal() const;
    std::size_t used() const { return used_.load(); }

private:
    const std::size_t capacity_;
    std::atomic<std::size_t> used_{0};
};

// Bytes drawn from a budget for as long as it lives, given back at its end; without a budget
// (the desktop) it draws on nothing and refuses nothing.
class BudgetReservation {
public:
    explicit BudgetReservation(ByteBudget* budget) : budget_(budget) {}
    ~BudgetReservation();
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;

    // Draws `bytes` more; throws std::runtime_error with the budget's refusal when it has not
    // that many left.
    void add(std::size_t bytes);

private:
    ByteBudget* const budget_;
    std::size_t held_ = 0;
};

}  // namespace velmora
