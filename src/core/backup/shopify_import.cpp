#include "core/backup/shopify_import.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "common/utf8.h"
#include "core/db/ids.h"

namespace velmora::backup {

using nlohmann::json;

namespace {

Yen wholeYen(double amount) { return Yen(std::floor(amount + 0.5)); }

data::ProductInput importedProduct(const ShopifyOrderItem& item) {
    data::ProductInput product;
    product.sku = item.sku;
    product.name = item.sku.empty() ? "Shopify商品" : item.sku;
    product.memo = "Shopify CSVから自動作成";
    product.price = wholeYen(item.unitPrice);
    product.isActive = true;
    product.costMethod = "per_unit";
    return product;
}

}  // namespace

json toJson(const ImportResult& result) {
    json skipped = json::array();
    for (const auto& line : result.skipped) skipped.push_back({{"record", line.record}, {"reason", line.reason}});
    return {{"orders", result.orders}, {"products", result.products}, {"expenses", result.expenses},
            {"skipped", std::move(skipped)}};
}

std::string readImportFile(platform::Platform& platform, const std::string& path) {
    const platform::Bytes bytes = platform.readBinaryFile(path, MAX_IMPORT_FILE_BYTES);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text)) throw std::runtime_error("ファイルの文字コードがUTF-8ではありません");
    if (text.find('\0') != std::string_view::npos) throw std::runtime_error("CSVファイルではありません");
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return std::string(text);
}

ImportResult importShopifyOrders(const std::vector<ShopifyOrder>& orders, data::Repository& repository) {
    std::unordered_map<std::string, Id> bySku;
    for (const auto& product : repository.listProducts())
        if (!product.sku.empty()) bySku[lowerAscii(product.sku)] = product.id;

    ImportResult result;
    std::vector<std::pair<Id, data::ProductInput>> products;
    std::vector<data::OrderInput> inputs;
    for (const auto& order : orders) {
        if (order.status == "refunded") continue;
        data::OrderInput input;
        input.orderNumber = order.orderNumber.starts_with('#') ? order.orderNumber : "#" + order.orderNumber;
        input.orderDate = order.date;
        input.status = "paid";
        input.channel = "Shopify";
        input.paymentMethod = "Shopify Payments";
        input.customerName = order.customer;
        input.shippingIncome = wholeYen(order.shipping);
        input.discount = wholeYen(order.discount);
        input.memo = "Shopify CSVから取り込み";
        for (const auto& item : order.items) {
            auto [known, added] = bySku.try_emplace(lowerAscii(item.sku), 0);
            if (added) {
                known->second = db::newId();
                products.emplace_back(known->second, importedProduct(item));
            }
            input.items.push_back({known->second, "", item.quantity, wholeYen(item.unitPrice)});
        }
        inputs.push_back(std::move(input));
    }
    repository.createProductsAndOrders(products, inputs);
    result.orders = std::int64_t(inputs.size());
    result.products = std::int64_t(products.size());
    return result;
}

}  // namespace velmora::backup
