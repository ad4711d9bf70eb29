/*
 * Reads an import file's bytes under a memory budget and writes parsed Shopify orders into the
 * repository. readImportFile reserves memory for the file and checks it before its text is parsed.
 * importShopifyOrders refuses the whole import if any non-refunded order number is already stored,
 * builds a lower-cased SKU map from stored products, and makes one new product per SKU not yet
 * seen. It then hands those products and a callback that yields one order per call to a single
 * repository write. The SKU map is shared by the product pass and the callback, so every item the
 * callback looks up was added before. toJson turns a result and its listed lines into JSON.
 */
#include "core/backup/shopify_import.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "common/byte_budget.h"
#include "common/utf8.h"
#include "core/db/ids.h"
#include "core/forms/form_schemas.h"

namespace velmora::backup {

using nlohmann::json;

namespace {

// Rounds half up to whole yen: 99.5 gives 100, 99.49 gives 99, and -2.5 gives -2.
Yen wholeYen(double amount) { return Yen(std::floor(amount + 0.5)); }

Product importedProduct(Id id, const ShopifyOrderItem& item) {
    Product product;
    product.id = id;
    product.sku = item.sku;
    // Every item with an empty SKU shares one fallback name; otherwise the SKU, cut to the
    // product-name limit, is the name, while `sku` keeps it whole.
    product.name = item.sku.empty() ? "Shopify商品" : std::string(utf16Prefix(item.sku, forms::kProductNameLimit));
    product.memo = "Shopify CSVから自動作成";
    // The price comes from the first item that brought this SKU in; later items with the same SKU
    // keep their own unit prices only on their order lines.
    product.price = wholeYen(item.unitPrice);
    product.isActive = true;
    product.costMethod = "per_unit";
    return product;
}

void fillOrderInput(Order& input, const ShopifyOrder& order) {
    input.orderNumber = order.orderNumber;
    input.orderDate = order.date;
    // Refunded orders never reach here, so every written order is stored as paid, with no payment
    // fee.
    input.status = "paid";
    input.channel = "Shopify";
    input.paymentMethod = "Shopify Payments";
    input.customerName = order.customer;
    input.shippingIncome = wholeYen(order.shipping);
    input.discount = wholeYen(order.discount);
    input.paymentFee = 0;
    input.memo = "Shopify CSVから取り込み";
    // Clears items so that only the lines the caller adds next belong to this order, even if
    // `input` held earlier ones.
    input.items.clear();
}

}  // namespace

json toJson(const ImportResult& result) {
    json listed = json::array();
    for (const auto& run : result.listed.runs())
        listed.push_back(
            {{"record", run.record}, {"lastRecord", run.lastRecord}, {"reason", run.reason}, {"taken", run.taken}});
    return {{"orders", result.orders},
            {"products", result.products},
            {"expenses", result.expenses},
            {"listed", std::move(listed)},
            {"leftOutLines", result.listed.leftOutLines()},
            {"notedLines", result.listed.notedLines()},
            {"unlistedRuns", result.listed.unlistedRuns()}};
}

std::string_view ImportFile::text() const {
    // The view points into `bytes`, so it stays valid only while this object lives and its bytes
    // are not changed.
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).substr(textStart);
}

ImportFile readImportFile(platform::Platform& platform, const std::string& path, BudgetReservation& memory) {
    // The size on record is reserved before reading; a file that grew since (or a device that
    // records none) is counted once read, and the read itself never passes the limit.
    const std::uint64_t size = std::min(platform.statFile(path).size, MAX_IMPORT_FILE_BYTES + 1);
    // Capping at one past the limit bounds the reservation while still telling an oversized file
    // from one of exactly the limit.
    if (size > MAX_IMPORT_FILE_BYTES) throw std::runtime_error(platform::fileTooLargeError(MAX_IMPORT_FILE_BYTES));
    memory.add(size);
    ImportFile file;
    file.bytes = platform.readBinaryFile(path, MAX_IMPORT_FILE_BYTES);
    // A read longer than the recorded size draws only the extra, so the total drawn matches the
    // bytes held.
    if (file.bytes.size() > size) memory.add(file.bytes.size() - size);
    const std::string_view text = file.text();
    // These checks see any byte-order mark, which is valid UTF-8 without NUL and so passes; only
    // then is it skipped.
    if (!isValidUtf8(text)) throw std::runtime_error("ファイルの文字コードがUTF-8ではありません");
    if (text.find('\0') != std::string_view::npos) throw std::runtime_error("CSVファイルではありません");
    if (text.starts_with("\xEF\xBB\xBF")) file.textStart = 3;
    return file;
}

ImportResult importShopifyOrders(const std::deque<ShopifyOrder>& orders, data::Repository& repository,
                                 const WriteProgress& progress, BudgetReservation* memory) {
    const auto draw = [memory](std::size_t bytes) {
        if (memory) memory->add(bytes);
    };
    // A hash map entry: its key, its value, the node's link and hash, and a bucket.
    constexpr std::size_t kMapEntryBytes = sizeof(std::string) + sizeof(Id) + 3 * sizeof(void*);

    std::vector<std::string> numbers;
    for (const auto& order : orders) {
        // The same refunded test runs here and in both passes below, so the number list, the new
        // products and the written orders cover the same orders.
        if (order.status == "refunded") continue;
        draw(sizeof(std::string) + heapBytes(order.orderNumber));
        numbers.push_back(order.orderNumber);
    }
    // Every number is checked before anything is written, so a clash throws with nothing stored.
    if (const auto taken = repository.firstTakenOrderNumber(numbers))
        throw std::runtime_error("注文番号 " + *taken + " はすでに登録されています");

    std::unordered_map<std::string, Id> bySku;
    for (const auto& product : repository.listProducts()) {
        if (product.sku.empty()) continue;
        // Keys are lower-cased, so stored SKUs that differ only in case share one entry, and the
        // later listed product wins.
        const auto entry = bySku.insert_or_assign(lowerAscii(product.sku), product.id).first;
        draw(kMapEntryBytes + heapBytes(entry->first));
    }
    ImportResult result;
    std::vector<Product> products;
    for (const auto& order : orders) {
        if (order.status == "refunded") continue;
        for (const auto& item : order.items) {
            // try_emplace adds a key only the first time, so an SKU repeated across items or
            // orders, in any case, makes one product.
            auto [known, added] = bySku.try_emplace(lowerAscii(item.sku), 0);
            if (!added) continue;
            known->second = db::newId();
            const auto& made = products.emplace_back(importedProduct(known->second, item));
            draw(kMapEntryBytes + heapBytes(known->first) + sizeof(products.front()) + heapBytes(made.sku) +
                 heapBytes(made.name));
        }
    }

    auto next = orders.begin();
    std::size_t written = 0;
    repository.createProductsAndOrders(products, [&](Order& input) {
        while (next != orders.end() && next->status == "refunded") ++next;
        if (next == orders.end()) return false;
        fillOrderInput(input, *next);
        for (const auto& item : next->items)
            input.items.push_back({.productId = bySku.at(lowerAscii(item.sku)),
                                   .variant = "",
                                   .quantity = item.quantity,
                                   .unitPrice = wholeYen(item.unitPrice)});
        ++next;
        if (progress) progress(++written);
        return true;
    });
    // Counts only non-refunded orders; `listed` stays empty here and `expenses` stays 0.
    result.orders = std::int64_t(numbers.size());
    result.products = std::int64_t(products.size());
    return result;
}

}  // namespace velmora::backup
