/*
 * Keeps one atomic total of used bytes that many reservations draw on; each BudgetReservation
 * remembers what it drew, so its end gives back exactly that, and without a budget it does
 * nothing.
 */
#include "common/byte_budget.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

bool ByteBudget::tryReserve(std::size_t bytes, std::size_t beyond) {
    const std::size_t limit = capacity_ + beyond;
    std::size_t used = used_.load();
    // On a lost race compare_exchange_weak reloads `used`, and the check reruns on the fresh
    // total; testing used > limit first keeps limit - used from wrapping. With capacity 100 and 90
    // used, 10 bytes fit and 11 do not.
    do {
        // Counted memory may have taken the budget past its limit already.
        if (used > limit || bytes > limit - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void ByteBudget::release(std::size_t bytes) { used_.fetch_sub(bytes); }

std::string ByteBudget::refusal() const {
    return "ブラウザーモードの1つのページで扱えるのは、データ・要求・ファイルを合わせて" +
           std::to_string(capacity_ / (1024 * 1024)) + " MBまでです";
}

BudgetReservation::~BudgetReservation() {
    if (budget_) budget_->release(held_);
}

void BudgetReservation::add(std::size_t bytes) {
    if (!tryAdd(bytes)) throw std::runtime_error(budget_->refusal());
}

bool BudgetReservation::tryAdd(std::size_t bytes) {
    if (!budget_) return true;
    if (!budget_->tryReserve(bytes)) return false;
    held_ += bytes;
    return true;
}

void BudgetReservation::release(std::size_t bytes) {
    if (!budget_) return;
    bytes = std::min(bytes, held_);
    budget_->release(bytes);
    held_ -= bytes;
}

void BudgetReservation::holdAnyway(std::size_t bytes) {
    if (!budget_) return;
    if (bytes > held_)
        budget_->reserve(bytes - held_);
    else
        budget_->release(held_ - bytes);
    held_ = bytes;
}

}  // namespace velmora
