#pragma once

// Row ids as sorted vectors: testing every record of a big list against a few ids costs a compare
// or two per record rather than a hash, and the orders of lines read in id order are found
// without a hash map of every order.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/data/records.h"

namespace velmora::data {

class IdList {
public:
    IdList() = default;
    explicit IdList(const std::unordered_set<Id>& ids) : ids_(ids.begin(), ids.end()) {
        std::sort(ids_.begin(), ids_.end());
    }
    bool contains(Id id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }
    bool empty() const { return ids_.empty(); }

private:
    std::vector<Id> ids_;
};

// The positions of a list's orders, found by order id for lines read in id order. An order's
// lines are mostly written with it, after the orders before it: the order of a line is mostly
// that of the line before or the next one by id, and is otherwise searched for.
class OrderPositions {
public:
    // `ids` in position order.
    explicit OrderPositions(const std::vector<Id>& ids) : byId_(ids.size()) {
        for (std::uint32_t k = 0; k < ids.size(); ++k) byId_[k] = {ids[k], k};
        std::sort(byId_.begin(), byId_.end());
        at_ = byId_.size();
    }
    std::optional<std::uint32_t> find(Id orderId) {
        const auto found = [&](std::size_t at) { return at < byId_.size() && byId_[at].first == orderId; };
        if (!found(at_)) {
            if (at_ < byId_.size() && found(at_ + 1)) {
                ++at_;
            } else {
                at_ = static_cast<std::size_t>(
                    std::lower_bound(byId_.begin(), byId_.end(), std::pair<Id, std::uint32_t>(orderId, 0)) -
                    byId_.begin());
                if (!found(at_)) return std::nullopt;
            }
        }
        return byId_[at_].second;
    }

private:
    std::vector<std::pair<Id, std::uint32_t>> byId_;
    std::size_t at_ = 0;  // the last found
};

}  // namespace velmora::data
