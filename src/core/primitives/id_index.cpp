/*
 * Adding grows the flat table before it passes a quarter full, doubling from 16 slots and
 * re-placing every id, since an id's position in ids_ is its index.
 */
#include "core/primitives/id_index.h"

#include <bit>

namespace velmora {

void IdIndex::place(Id id, std::uint32_t index) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = slotOf(id);
    while (slots_[slot].index != kAbsent) slot = (slot + 1) & mask;
    slots_[slot] = {id, index};
}

std::uint32_t IdIndex::add(Id id) {
    // With 16 slots the fourth id still fits (4*4 = 16); the fifth doubles to 32.
    if ((ids_.size() + 1) * 4 > slots_.size()) {
        const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
        // Keeps the top log2(capacity) bits of the hash: 16 slots give a shift of 60.
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        slots_.assign(capacity, Slot{});
        for (std::uint32_t index = 0; index < ids_.size(); ++index) place(ids_[index], index);
    }
    const auto index = static_cast<std::uint32_t>(ids_.size());
    place(id, index);
    ids_.push_back(id);
    return index;
}

}  // namespace velmora
