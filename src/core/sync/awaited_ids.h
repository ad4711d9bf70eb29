#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sync {

// The ids below the pull cursor that a read passed over and that may still appear: the cloud
// hands out ids when an insert starts, and a row becomes visible only when its transaction
// commits, so a lower id can commit after a higher one was read. The cloud refuses to commit a
// change row more than a fixed time after its transaction began (see cloud/schema.sql), so
// every id passed over at a read either appears within that time or never does. Each range is
// kept until a read made at or after its `until` (the cloud's clock, seconds) has asked for it.
class AwaitedIds {
public:
    struct Range {
        std::int64_t low = 0;   // inclusive
        std::int64_t high = 0;  // inclusive
        std::int64_t until = 0;
        bool operator==(const Range&) const = default;
    };

    // More ranges than this are joined (the nearest first), so the request that asks for them
    // stays short; a joined range may then bring a row this device has already read.
    static constexpr std::size_t MAX_RANGES = 100;

    // Ranges as stored by `text()`; anything unreadable counts as none.
    static AwaitedIds parse(const std::string& text);
    std::string text() const;

    bool empty() const { return ranges_.empty(); }
    const std::vector<Range>& ranges() const { return ranges_; }

    // A read of the ids above `after` brought `read` (ascending) up to its last id: the ids
    // between them were passed over and are awaited until `until`.
    void passedOver(std::int64_t after, const std::vector<std::int64_t>& read, std::int64_t until);
    // These ids arrived: no longer awaited.
    void arrived(const std::vector<std::int64_t>& ids);
    // A read made at `readAt` asked for every range: those due by then are settled.
    void settle(std::int64_t readAt);

    // The filter of a REST select for the awaited ids: "(and(id.gte.A,id.lte.B),…)", the
    // value of an `or` parameter.
    std::string filter() const;

private:
    void add(Range range);

    std::vector<Range> ranges_;  // ascending, apart from one another
};

}  // namespace velmora::sync
