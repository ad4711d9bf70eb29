#include "core/data/order_text_store.h"

#include <algorithm>

#include "core/db/timestamps.h"

namespace velmora::data {

namespace {

// The bytes a text takes in the arena.
std::size_t arenaLength(std::string_view text) {
    std::size_t bytes = 1;
    for (std::size_t length = text.size(); length >= 0x80; length >>= 7) ++bytes;
    return bytes + text.size();
}

// A text in the arena: its length in 7-bit groups, low first, then its bytes.
void appendText(std::string& arena, std::string_view text) {
    for (std::size_t length = text.size();; length >>= 7) {
        if (length < 0x80) {
            arena.push_back(static_cast<char>(length));
            break;
        }
        arena.push_back(static_cast<char>((length & 0x7f) | 0x80));
    }
    arena.append(text);
}

// The text at `at`, which then points past it.
std::string_view readText(const char*& at) {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if (byte < 0x80) break;
    }
    const std::string_view text(at, length);
    at += length;
    return text;
}

// The milliseconds of a timestamp in the program's own form ("2025-03-01T09:30:00.000Z") that
// come back as the same text, else `none`: any other text is kept as it is.
std::int64_t millisecondsOf(const std::string& text, std::int64_t none) {
    return db::readFormattedTimestampMs(text).value_or(none);
}

}  // namespace

OrderTextStore::Entry OrderTextStore::add(const Order& order) {
    Entry entry;
    entry.createdAt = millisecondsOf(order.createdAt, Entry::kTextTimestamp);
    entry.updatedAt = millisecondsOf(order.updatedAt, Entry::kTextTimestamp);
    entry.at = arena_.size();
    std::string_view texts[] = {order.orderDate, order.orderNumber, order.customerName, order.memo, {}, {}};
    std::size_t count = 4;
    if (entry.createdAt == Entry::kTextTimestamp) texts[count++] = order.createdAt;
    if (entry.updatedAt == Entry::kTextTimestamp) texts[count++] = order.updatedAt;
    // The room for all of the order's texts is made at once: growing for a text that follows a
    // long one would hold the arena twice while it moves.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += arenaLength(texts[i]);
    if (arena_.size() + bytes > arena_.capacity())
        arena_.reserve(std::max(2 * arena_.capacity(), arena_.size() + bytes));
    for (std::size_t i = 0; i < count; ++i) appendText(arena_, texts[i]);
    return entry;
}

std::string_view OrderTextStore::text(const Entry& entry, Text which) const {
    const char* at = arena_.data() + entry.at;
    for (int skipped = 0; skipped < static_cast<int>(which); ++skipped) readText(at);
    return readText(at);
}

std::string OrderTextStore::createdAt(const Entry& entry) const {
    if (entry.createdAt != Entry::kTextTimestamp) return db::formatTimestampMs(entry.createdAt);
    return std::string(text(entry, Text::CreatedAt));
}

std::string OrderTextStore::updatedAt(const Entry& entry) const {
    if (entry.updatedAt != Entry::kTextTimestamp) return db::formatTimestampMs(entry.updatedAt);
    // The update time's text follows the creation time's when that is held as text too.
    const bool afterCreated = entry.createdAt == Entry::kTextTimestamp;
    return std::string(text(entry, afterCreated ? Text::UpdatedAt : Text::CreatedAt));
}

std::string OrderTextStore::searchText(const Entry& entry) const {
    // One walk over the arena: the three texts follow the date.
    const char* at = arena_.data() + entry.at;
    readText(at);
    const auto number = readText(at);
    const auto customer = readText(at);
    const auto memo = readText(at);
    std::string text;
    text.reserve(number.size() + customer.size() + memo.size() + 2);
    text.append(number).append(1, ' ').append(customer).append(1, ' ').append(memo);
    return text;
}

std::size_t OrderTextStore::length(const Entry& entry) const {
    const int count = static_cast<int>(Text::CreatedAt) + (entry.createdAt == Entry::kTextTimestamp ? 1 : 0) +
                      (entry.updatedAt == Entry::kTextTimestamp ? 1 : 0);
    const char* const start = arena_.data() + entry.at;
    const char* at = start;
    for (int i = 0; i < count; ++i) readText(at);
    return static_cast<std::size_t>(at - start);
}

void OrderTextStore::keepRoomToGrow() {
    std::string arena;
    arena.reserve(capacityToHold(arena_.size()));
    arena.append(arena_);
    arena_ = std::move(arena);
}

}  // namespace velmora::data
