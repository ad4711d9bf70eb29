#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/shopify_csv.h"
#include "core/data/repository.h"
#include "core/platform/platform.h"

namespace velmora::backup {

// The largest file the import reads.
inline constexpr std::uint64_t MAX_IMPORT_FILE_BYTES = 50ull * 1024 * 1024;

// What an import wrote: orders, products created, expenses (never any), and the file's lines
// that were left out.
struct ImportResult {
    std::int64_t orders = 0;
    std::int64_t products = 0;
    std::int64_t expenses = 0;
    std::vector<SkippedLine> skipped;
};

nlohmann::json toJson(const ImportResult& result);

// The text of an import file: refused when larger than 50 MB, not UTF-8 or holding NUL bytes
// (no text at all); a leading byte-order mark is dropped.
std::string readImportFile(platform::Platform& platform, const std::string& path);

// Writes the orders that are not refunded, with a product made for every SKU no listed product
// has (compared without case), all in one transaction: everything is written or, on any
// failure (which is thrown), nothing.
ImportResult importShopifyOrders(const std::vector<ShopifyOrder>& orders, data::Repository& repository);

}  // namespace velmora::backup
