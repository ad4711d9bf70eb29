/*
 * Keeps the awaited ids as a sorted vector of disjoint inclusive ranges, each with a due time, and
 * turns it into stored text and into a REST filter. passedOver adds the gaps of a read, arrived
 * splits ranges around ids that came, settle drops ranges whose due time a read has reached, and
 * add keeps the list merged and within MAX_RANGES.
 */
#include "core/sync/awaited_ids.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmora::sync {

AwaitedIds AwaitedIds::parse(const std::string& text) {
    AwaitedIds ids;
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array()) return ids;
    for (const auto& item : value) {
        // Any bad item empties the whole set rather than keeping the items before it; the ranges
        // go through add, so stored text with overlaps is merged again.
        if (!item.is_array() || item.size() != 3 || !item[0].is_number_integer() || !item[1].is_number_integer() ||
            !item[2].is_number_integer())
            return {};
        const Range range{item[0].get<std::int64_t>(), item[1].get<std::int64_t>(), item[2].get<std::int64_t>()};
        if (range.low < 1 || range.high < range.low) return {};
        ids.add(range);
    }
    return ids;
}

std::string AwaitedIds::text() const {
    auto value = nlohmann::json::array();
    for (const auto& range : ranges_) value.push_back({range.low, range.high, range.until});
    return value.dump();
}

void AwaitedIds::add(Range range) {
    // Kept sorted and apart: an overlapping or adjacent range joins its neighbours, keeping the
    // later due time.
    auto at = std::lower_bound(ranges_.begin(), ranges_.end(), range,
                               [](const Range& a, const Range& b) { return a.low < b.low; });
    // Steps back when the range before overlaps or touches the new one: with [1,3] and [5,7],
    // adding [4,4] starts at [1,3], and the loop below absorbs both, leaving [1,7].
    if (at != ranges_.begin() && std::prev(at)->high >= range.low - 1) --at;
    auto end = at;
    while (end != ranges_.end() && end->low <= range.high + 1) {
        range.low = std::min(range.low, end->low);
        range.high = std::max(range.high, end->high);
        range.until = std::max(range.until, end->until);
        ++end;
    }
    at = ranges_.erase(at, end);
    ranges_.insert(at, range);
    // Joins the two neighbours with the smallest gap between them, so the ids in that gap become
    // awaited too, under the later due time.
    while (ranges_.size() > MAX_RANGES) {
        std::size_t nearest = 0;
        auto smallest = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i + 1 < ranges_.size(); ++i) {
            const auto distance = ranges_[i + 1].low - ranges_[i].high;
            if (distance < smallest) {
                smallest = distance;
                nearest = i;
            }
        }
        ranges_[nearest].high = ranges_[nearest + 1].high;
        ranges_[nearest].until = std::max(ranges_[nearest].until, ranges_[nearest + 1].until);
        ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(nearest) + 1);
    }
}

void AwaitedIds::passedOver(std::int64_t after, const std::vector<std::int64_t>& read, std::int64_t until) {
    std::int64_t previous = after;
    for (const auto id : read) {
        // With after 10 and read 12, 13, 16 this adds [11,11] and [14,15]; ids above the last one
        // read are not added.
        if (id > previous + 1) add({previous + 1, id - 1, until});
        previous = std::max(previous, id);
    }
}

void AwaitedIds::arrived(const std::vector<std::int64_t>& ids) {
    for (const auto id : ids) {
        auto at =
            std::find_if(ranges_.begin(), ranges_.end(), [id](const Range& r) { return r.low <= id && id <= r.high; });
        if (at == ranges_.end()) continue;
        const Range whole = *at;
        at = ranges_.erase(at);
        // Splits the range around the id: [5,9] with 7 leaves [5,6] then [8,9], the second insert
        // going in front of the first to keep the order.
        if (id < whole.high) at = ranges_.insert(at, {id + 1, whole.high, whole.until});
        if (whole.low < id) ranges_.insert(at, {whole.low, id - 1, whole.until});
    }
}

void AwaitedIds::settle(std::int64_t readAt) {
    std::erase_if(ranges_, [readAt](const Range& r) { return r.until <= readAt; });
}

std::string AwaitedIds::filter() const {
    std::string text = "(";
    for (const auto& range : ranges_) {
        // With no ranges the result is "()".
        if (text.size() > 1) text += ",";
        text += "and(id.gte." + std::to_string(range.low) + ",id.lte." + std::to_string(range.high) + ")";
    }
    return text + ")";
}

}  // namespace velmora::sync
