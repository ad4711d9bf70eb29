#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/shopify_csv.h"
#include "core/data/repository.h"
#include "core/platform/platform.h"

namespace velmora {
class BudgetReservation;
}

namespace velmora::backup {

// The largest file the import reads.
inline constexpr std::uint64_t MAX_IMPORT_FILE_BYTES = 50ull * 1024 * 1024;

// What an import wrote: orders, products created, expenses (never any), and the file's lines
// that were left out or taken with a fallback.
struct ImportResult {
    std::int64_t orders = 0;
    std::int64_t products = 0;
    std::int64_t expenses = 0;
    ImportNotes listed;
};

nlohmann::json toJson(const ImportResult& result);

// The bytes of an import file as the platform read them, and its text within them.
struct ImportFile {
    platform::Bytes bytes;
    std::size_t textStart = 0;  // past a leading byte-order mark

    std::string_view text() const;
};

// An import file: refused when larger than 50 MB, not UTF-8 or holding NUL bytes (no text at
// all). Its bytes are drawn from `memory` before they are read.
ImportFile readImportFile(platform::Platform& platform, const std::string& path, BudgetReservation& memory);

// Called as orders are written, with the orders written so far.
using WriteProgress = std::function<void(std::size_t written)>;

// Writes the orders that are not refunded, with a product made for every SKU no listed product
// has (compared without case; named after the SKU, cut to the product name limit), all in one
// transaction: everything is written or, on any failure (which is thrown), nothing. An order
// number that an order has already refuses the whole import. What the import holds besides the
// orders is drawn from `memory` when one is given.
ImportResult importShopifyOrders(const std::deque<ShopifyOrder>& orders, data::Repository& repository,
                                 const WriteProgress& progress = {}, BudgetReservation* memory = nullptr);

}  // namespace velmora::backup
