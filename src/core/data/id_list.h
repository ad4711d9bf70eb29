#pragma once

// A few row ids as a sorted vector: testing every record of a big list against the ids written
// costs a compare or two per record rather than a hash.

#include <algorithm>
#include <unordered_set>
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

}  // namespace velmora::data
