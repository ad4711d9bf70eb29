#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace velmora {

// A number of bytes that several holders draw on together, from any thread: whatever would
// take the total beyond the capacity is refused before it is held. What is already held when it
// is counted (memory a piece of work has grown) is taken whether it fits or not, and leaves the
// budget refusing until enough is given back.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t capacity) : capacity_(capacity) {}

    // Takes `bytes` from the budget, which may go `beyond` bytes past its capacity; false (and
    // nothing taken) when fewer are left.
    bool tryReserve(std::size_t bytes, std::size_t beyond = 0);
    // Takes `bytes` whether they fit or not.
    void reserve(std::size_t bytes) { used_.fetch_add(bytes); }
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
    // Draws `bytes` more when that many are left; false (nothing drawn) otherwise.
    bool tryAdd(std::size_t bytes);
    // Gives back `bytes` of what it holds (at most all of it).
    void release(std::size_t bytes);
    // Holds `bytes` in all, drawing or giving back the difference whether it fits or not: for
    // memory that has already been taken and is only being counted.
    void holdAnyway(std::size_t bytes);

private:
    ByteBudget* const budget_;
    std::size_t held_ = 0;
};

}  // namespace velmora
