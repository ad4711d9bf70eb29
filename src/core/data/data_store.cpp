#include "core/data/data_store.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/calc/arithmetic.h"

namespace velmora::data {

using nlohmann::json;

namespace {

// The failure's own message when it carries one, else the action's fixed text.
std::string failureMessage(std::exception_ptr failure, std::string_view fixedText) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        if (*e.what() != '\0') return e.what();
    } catch (...) {
    }
    return std::string(fixedText);
}

template <class Map>
json keyedByProduct(const Map& map) {
    json object = json::object();
    for (const auto& [id, value] : map) object[std::to_string(id)] = value;
    return object;
}

const std::vector<std::string> kDataFields{
    "products", "costItemsByProduct", "batchesByProduct", "unitCosts", "orders", "saleLines", "expenses",
    "categories", "inventoryEntries", "draws", "sharedSettings", "backups", "soldByProduct"};

const std::vector<std::string> kProductFields{"products", "costItemsByProduct", "batchesByProduct", "unitCosts",
                                              "soldByProduct"};

}  // namespace

ProductCosts loadProductCosts(Repository& repository, const UnitCostFunction& unitCost) {
    ProductCosts costs;
    costs.products = repository.listProducts();
    auto items = repository.listAllCostItems();
    auto lots = repository.listAllBatches();
    for (const auto& product : costs.products) {
        costs.costItemsByProduct[product.id];
        costs.batchesByProduct[product.id];
    }
    for (auto& item : items) {
        if (const auto it = costs.costItemsByProduct.find(item.productId); it != costs.costItemsByProduct.end()) {
            it->second.push_back(std::move(item));
        }
    }
    for (auto& lot : lots) {
        if (const auto it = costs.batchesByProduct.find(lot.productId); it != costs.batchesByProduct.end()) {
            it->second.push_back(std::move(lot));
        }
    }
    for (const auto& product : costs.products) {
        costs.unitCosts[product.id] = unitCost(product.costMethod, costs.costItemsByProduct.at(product.id),
                                               costs.batchesByProduct.at(product.id));
    }
    return costs;
}

SoldByProduct soldQuantityByProduct(const std::vector<Order>& orders) {
    SoldByProduct sold;
    for (const auto& order : orders) {
        if (order.status == "cancelled" || order.status == "refunded") continue;
        for (const auto& item : order.items) {
            auto& count = sold[item.productId];
            count = calc::checkedAdd(count, item.quantity);
        }
    }
    return sold;
}

json toJson(const StoreStatus& status) {
    return {{"version", status.version},
            {"loaded", status.loaded},
            {"loading", status.loading},
            {"error", status.error ? json(*status.error) : json(nullptr)}};
}

DataStore::DataStore(Repository& repository, UnitCostFunction unitCost, Listener listener)
    : repository_(repository), unitCost_(std::move(unitCost)), listener_(std::move(listener)) {}

void DataStore::announce(std::vector<std::string> fields) {
    ++revision_;
    for (const auto& field : fields) fieldRevision_[field] = revision_;
    if (listener_) listener_({status_, std::move(fields), revision_});
}

void DataStore::refresh() {
    if (status_.loading) return;
    status_.loading = true;
    status_.error.reset();
    announce();
    try {
        ProductCosts costs = loadProductCosts(repository_, unitCost_);
        auto orders = repository_.listOrders();
        auto saleLines = repository_.listSaleLines();
        auto expenses = repository_.listExpenses();
        auto categories = repository_.listExpenseCategories();
        auto inventoryEntries = repository_.listInventoryEntries();
        auto draws = repository_.listDraws();
        auto sharedSettings = repository_.listSharedSettings();
        auto backups = repository_.listBackups();

        data_.products = std::move(costs.products);
        data_.costItemsByProduct = std::move(costs.costItemsByProduct);
        data_.batchesByProduct = std::move(costs.batchesByProduct);
        data_.unitCosts = std::move(costs.unitCosts);
        data_.soldByProduct = soldQuantityByProduct(orders);
        data_.orders = std::move(orders);
        data_.saleLines = std::move(saleLines);
        data_.expenses = std::move(expenses);
        data_.categories = std::move(categories);
        data_.inventoryEntries = std::move(inventoryEntries);
        data_.draws = std::move(draws);
        data_.sharedSettings = std::move(sharedSettings);
        data_.backups = std::move(backups);
        ++status_.version;
        status_.loaded = true;
        status_.loading = false;
        announce(kDataFields);
    } catch (...) {
        status_.loading = false;
        status_.error = failureMessage(std::current_exception(), "データの読み込みに失敗しました");
        announce();
    }
}

void DataStore::partial(std::string_view failureText, bool raisesVersion, std::vector<std::string> fields,
                        const std::function<void()>& read) {
    try {
        read();  // reads everything before it replaces anything
    } catch (...) {
        status_.error = failureMessage(std::current_exception(), failureText);
        announce();
        return;
    }
    if (raisesVersion) ++status_.version;
    announce(std::move(fields));
}

void DataStore::refreshProducts() {
    partial("商品データの読み込みに失敗しました", true, kProductFields, [this] {
        ProductCosts costs = loadProductCosts(repository_, unitCost_);
        data_.products = std::move(costs.products);
        data_.costItemsByProduct = std::move(costs.costItemsByProduct);
        data_.batchesByProduct = std::move(costs.batchesByProduct);
        data_.unitCosts = std::move(costs.unitCosts);
        data_.soldByProduct = soldQuantityByProduct(data_.orders.records());
    });
}

void DataStore::refreshSales() {
    partial("売上データの読み込みに失敗しました", true, {"orders", "saleLines", "soldByProduct"}, [this] {
        auto orders = repository_.listOrders();
        auto saleLines = repository_.listSaleLines();
        data_.soldByProduct = soldQuantityByProduct(orders);
        data_.orders = std::move(orders);
        data_.saleLines = std::move(saleLines);
    });
}

void DataStore::refreshExpenses() {
    partial("経費データの読み込みに失敗しました", true, {"expenses", "categories"}, [this] {
        auto expenses = repository_.listExpenses();
        auto categories = repository_.listExpenseCategories();
        data_.expenses = std::move(expenses);
        data_.categories = std::move(categories);
    });
}

void DataStore::refreshInventory() {
    partial("在庫データの読み込みに失敗しました", true, {"inventoryEntries"},
            [this] { data_.inventoryEntries = repository_.listInventoryEntries(); });
}

void DataStore::refreshBackups() {
    partial("バックアップ情報の読み込みに失敗しました", false, {"backups"},
            [this] { data_.backups = repository_.listBackups(); });
}

void DataStore::refreshDraws() {
    partial("ねん出データの読み込みに失敗しました", true, {"draws"}, [this] { data_.draws = repository_.listDraws(); });
}

void DataStore::clearError() {
    if (!status_.error) return;
    status_.error.reset();
    announce();
}

const std::vector<std::string>& DataStore::fieldNames() {
    static const std::vector<std::string> names = [] {
        auto all = kDataFields;
        for (const char* status : {"version", "loaded", "loading", "error"}) all.emplace_back(status);
        return all;
    }();
    return names;
}

json DataStore::snapshot(const std::vector<std::string>& fields) const {
    const auto value = [this](const std::string& name) -> json {
        if (name == "products") return data_.products;
        if (name == "costItemsByProduct") return keyedByProduct(data_.costItemsByProduct);
        if (name == "batchesByProduct") return keyedByProduct(data_.batchesByProduct);
        if (name == "unitCosts") return keyedByProduct(data_.unitCosts);
        if (name == "orders") return data_.orders;
        if (name == "saleLines") return data_.saleLines;
        if (name == "expenses") return data_.expenses;
        if (name == "categories") return data_.categories;
        if (name == "inventoryEntries") return data_.inventoryEntries;
        if (name == "draws") return data_.draws;
        if (name == "sharedSettings") return data_.sharedSettings;
        if (name == "backups") return data_.backups;
        if (name == "soldByProduct") return keyedByProduct(data_.soldByProduct);
        const json status = toJson(status_);
        if (const auto it = status.find(name); it != status.end()) return *it;
        throw std::invalid_argument("unknown data store field: " + name);
    };
    json out = json::object();
    for (const auto& name : fields.empty() ? fieldNames() : fields) out[name] = value(name);
    return out;
}

json DataStore::changesSince(std::uint64_t revision) const {
    std::vector<std::string> fields;
    for (const auto& field : kDataFields) {
        const auto it = fieldRevision_.find(field);
        if (revision == 0 || (it != fieldRevision_.end() && it->second > revision)) fields.push_back(field);
    }
    for (const char* status : {"version", "loaded", "loading", "error"}) fields.emplace_back(status);
    json changes = snapshot(fields);
    changes["revision"] = revision_;
    return changes;
}

}  // namespace velmora::data
