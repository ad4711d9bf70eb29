#pragma once

// The orders' own texts (date, number, customer name, memo, and the timestamps that are not in
// the program's own form), packed one after another in one arena. An order's texts are named by
// the entry its addition returns and by nothing else: the store knows no order of the orders.
//
// Built for 1,000,000 order lines, which may be as many orders. Each order costs its 24-byte
// entry and, in the arena, its texts with one length byte each (two from 128 bytes on): about
// 60 bytes for an order with a plain date, a short number and name, no memo and timestamps in
// the program's own form (held as milliseconds in the entry), some 60 MB for a million orders.
// The same texts as six std::string an order would take some 250 bytes and an allocation for
// each timestamp. The arena grows by appending; the texts of orders replaced stay in it until
// they take more than half of it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/data/records.h"

namespace velmora::data {

class OrderTextStore {
public:
    // Where an order's texts lie, and its timestamps when they are held as milliseconds.
    struct Entry {
        static constexpr std::int64_t kTextTimestamp = std::numeric_limits<std::int64_t>::min();

        std::int64_t createdAt = kTextTimestamp;
        std::int64_t updatedAt = kTextTimestamp;
        std::size_t at = 0;  // into the arena
    };

    // Appends the order's texts.
    Entry add(const Order& order);

    std::string_view date(const Entry& entry) const { return text(entry, Text::Date); }
    std::string_view orderNumber(const Entry& entry) const { return text(entry, Text::OrderNumber); }
    std::string_view customerName(const Entry& entry) const { return text(entry, Text::CustomerName); }
    std::string_view memo(const Entry& entry) const { return text(entry, Text::Memo); }
    std::string createdAt(const Entry& entry) const;
    std::string updatedAt(const Entry& entry) const;
    // The order's number, customer name and memo joined by blanks: the texts a search reads.
    std::string searchText(const Entry& entry) const;

    // The entry's texts are no longer read; their bytes count as waste until the next compact().
    void release(const Entry& entry) { released_ += length(entry); }
    // Whether released texts take more than half of the arena.
    bool mostlyReleased() const { return released_ > arena_.size() / 2; }
    // Lays the arena out again with the texts of the entries still read: `forEachEntry(visit)`
    // calls visit(Entry&) for each of them, which moves the entry's texts and points it there.
    template <class ForEachEntry>
    void compact(ForEachEntry forEachEntry) {
        std::string arena;
        arena.reserve(capacityToHold(arena_.size() - released_));
        forEachEntry([&](Entry& entry) {
            const std::size_t at = arena.size();
            arena.append(arena_, entry.at, length(entry));
            entry.at = at;
        });
        arena_ = std::move(arena);
        released_ = 0;
    }
    // Gives the arena, grown by doubling while a list was loaded, the room for later orders that
    // the list's other arrays keep.
    void keepRoomToGrow();

    std::size_t heapBytes() const { return arena_.capacity(); }

private:
    // An order's texts lie in the arena in this order, each after its length; the timestamps only
    // when held as text.
    enum class Text { Date, OrderNumber, CustomerName, Memo, CreatedAt, UpdatedAt };

    std::string_view text(const Entry& entry, Text which) const;
    // The bytes the entry's texts take in the arena.
    std::size_t length(const Entry& entry) const;

    std::string arena_;
    std::size_t released_ = 0;  // arena bytes of entries no longer read
};

}  // namespace velmora::data
