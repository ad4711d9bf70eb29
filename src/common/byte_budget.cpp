#include "common/byte_budget.h"

#include <stdexcept>

namespace velmora {

bool ByteBudget::tryReserve(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
        if (bytes > capacity_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void ByteBudget::release(std::size_t bytes) { used_.fetch_sub(bytes); }

std::string ByteBudget::refusal() const {
    return "a browser session holds at most " + std::to_string(capacity_ / (1024 * 1024)) + " MB of requests and files";
}

BudgetReservation::~BudgetReservation() {
    if (budget_) budget_->release(held_);
}

void BudgetReservation::add(std::size_t bytes) {
    if (!budget_) return;
    if (!budget_->tryReserve(bytes)) throw std::runtime_error(budget_->refusal());
    held_ += bytes;
}

}  // namespace velmora
