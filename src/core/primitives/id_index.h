#pragma once

// Dense numbering of row identifiers in the order they are first seen, so that per-product
// figures live in plain vectors and each order line costs one probe of a small flat table.

#include <cstdint>
#include <vector>

#include "core/primitives/id_and_yen.h"

namespace velmora {

class IdIndex {
public:
    static constexpr std::uint32_t kAbsent = 0xffffffffu;

    // The index of `id`, giving it the next free one when it is new.
    std::uint32_t insert(Id id) {
        const std::uint32_t index = find(id);
        return index != kAbsent ? index : add(id);
    }

    // The index of `id`, or kAbsent.
    std::uint32_t find(Id id) const {
        if (slots_.empty()) return kAbsent;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = slotOf(id);; slot = (slot + 1) & mask) {
            const Slot& candidate = slots_[slot];
            if (candidate.index == kAbsent || candidate.id == id) return candidate.index;
        }
    }

    // Identifiers by index, in the order they were first inserted.
    const std::vector<Id>& ids() const { return ids_; }
    std::size_t size() const { return ids_.size(); }

private:
    // The identifier sits beside its index, so a probe reads one place.
    struct Slot {
        Id id = 0;
        std::uint32_t index = kAbsent;
    };

    // Fibonacci hashing: the top bits of the product spread consecutive and clustered ids.
    std::size_t slotOf(Id id) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // Adds an identifier that is not yet in the table.
    std::uint32_t add(Id id);
    void place(Id id, std::uint32_t index);

    std::vector<Id> ids_;
    std::vector<Slot> slots_;  // open addressing, linear probing, at most a quarter full
    unsigned shift_ = 64;
};

}  // namespace velmora
