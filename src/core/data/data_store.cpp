#include "core/data/data_store.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/data/id_list.h"
#include "core/primitives/arithmetic.h"

namespace velmora::data {

using nlohmann::json;

namespace {

// Cancelled and refunded orders sold nothing.
bool countsAsSold(std::string_view status) { return status != "cancelled" && status != "refunded"; }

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

// The mirrored maps keyed by product, by field name: a mirror gets them whole after the full
// refresh and key by key after the partial ones. Calls `visit` with the map; false for another field.
template <class Visit>
bool visitKeyedMap(const StoreData& data, std::string_view field, Visit&& visit) {
    if (field == "costItemsByProduct") {
        visit(data.costItemsByProduct);
    } else if (field == "batchesByProduct") {
        visit(data.batchesByProduct);
    } else if (field == "unitCosts") {
        visit(data.unitCosts);
    } else if (field == "soldByProduct") {
        visit(data.soldByProduct);
    } else {
        return false;
    }
    return true;
}

bool isKeyedMap(const StoreData& data, std::string_view field) {
    return visitKeyedMap(data, field, [](const auto&) {});
}

const std::vector<std::string> kDataFields{
    "products",     "costItemsByProduct", "batchesByProduct", "unitCosts", "orders",         "saleLines",
    "expenses",     "categories",         "inventoryEntries", "draws",     "sharedSettings", "backups",
    "soldByProduct"};

// The small part of the state a page mirrors; the big lists are asked for in windows.
const std::vector<std::string> kMirrorFields{"products",   "costItemsByProduct", "batchesByProduct", "unitCosts",
                                             "categories", "sharedSettings",     "backups",          "soldByProduct"};

// The lists' order: newest date first, equal dates by id descending, as the full reads give it.
template <class Record>
auto newestFirst(std::string Record::*date) {
    return [date](const Record& a, const Record& b) { return a.*date != b.*date ? a.*date > b.*date : a.id > b.id; };
}

// Replaces in a sorted list the records whose key (their id, or the id they belong to) is among
// `keys` by the fresh records read for those keys: a deleted row has none, a new one no old. In
// place: the records before the first change stay where they are, and the fresh ones are merged
// in from the back, so a write moves only the records after its place.
// `removed` sees each record that goes.
template <class Record, class KeyOf, class Before, class Removed>
void replaceRecords(std::vector<Record>& held, const IdList& keys, KeyOf keyOf, std::vector<Record> fresh,
                    Before before, Removed removed) {
    if (!keys.empty()) {
        std::erase_if(held, [&](const Record& record) {
            if (!keys.contains(keyOf(record))) return false;
            removed(record);
            return true;
        });
    }
    if (fresh.empty()) return;
    std::sort(fresh.begin(), fresh.end(), before);
    std::size_t i = held.size();
    std::size_t k = held.size() + fresh.size();
    held.resize(k);
    for (std::size_t j = fresh.size(); j > 0;) {
        --k;
        if (i > 0 && before(fresh[j - 1], held[i - 1])) {
            held[k] = std::move(held[--i]);
        } else {
            held[k] = std::move(fresh[--j]);
        }
    }
}

// Notes in `touched` the dates of the records that go and of those that come.
template <class Record>
void replaceById(std::vector<Record>& held, const std::unordered_set<Id>& ids, std::vector<Record> fresh,
                 std::string Record::*date, std::vector<std::string>& touched) {
    for (const auto& record : fresh) touched.push_back(record.*date);
    replaceRecords(
        held, IdList(ids), [](const Record& record) { return record.id; }, std::move(fresh), newestFirst(date),
        [&](const Record& record) { touched.push_back(record.*date); });
}

// The list with a little room for the records written while the program runs, but without the
// spare room left from its growth while it was read: the big lists are held for as long as the
// program runs, and a full list that grew by one would be copied whole.
template <class Record>
std::vector<Record> withRoomToGrow(std::vector<Record> records) {
    const std::size_t room = capacityToHold(records.size());
    if (records.capacity() <= room) return records;
    std::vector<Record> held;
    held.reserve(room);
    std::move(records.begin(), records.end(), std::back_inserter(held));
    return held;
}

std::vector<Id> idList(const std::unordered_set<Id>& ids) { return {ids.begin(), ids.end()}; }

// Forgets the ids a refresh has brought in; ids written meanwhile stay.
void forget(std::unordered_set<Id>& log, const std::unordered_set<Id>& taken) {
    for (const Id id : taken) log.erase(id);
}

const std::vector<std::string> kProductFields{"products", "costItemsByProduct", "batchesByProduct", "unitCosts"};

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

void SoldTally::add(const Order& order) {
    if (!countsAsSold(order.status)) return;
    for (const auto& item : order.items) addLine(item.productId, item.quantity);
}

void SoldTally::addLine(Id productId, std::int64_t quantity) {
    auto& count = pieces[productId];
    count = checkedAdd(count, quantity);
    ++lines[productId];
}

void SoldTally::remove(const Order& order) {
    if (!countsAsSold(order.status)) return;
    for (const auto& item : order.items) {
        const auto it = lines.find(item.productId);
        if (it == lines.end()) continue;  // not counted: nothing to take back
        if (--it->second == 0) {
            lines.erase(it);
            pieces.erase(item.productId);
        } else {
            auto& count = pieces[item.productId];
            count = checkedSub(count, item.quantity);
        }
    }
}

SoldTally soldQuantityByProduct(const OrderList& orders) {
    SoldTally tally;
    for (std::size_t k = 0; k < orders.size(); ++k) {
        if (!countsAsSold(orders.status(k))) continue;
        for (const auto& line : orders.lines(k)) tally.addLine(orders.productIds()[line.product], line.quantity);
    }
    return tally;
}

json toJson(const StoreStatus& status) {
    return {{"version", status.version},
            {"loaded", status.loaded},
            {"loading", status.loading},
            {"error", status.error ? json(*status.error) : json(nullptr)}};
}

DataStore::DataStore(Repository& repository, UnitCostFunction unitCost, Listener listener)
    : repository_(repository), unitCost_(std::move(unitCost)) {
    addListener(std::move(listener));
}

void DataStore::announce(std::vector<std::string> fields) {
    ++revision_;
    for (const auto& field : fields) {
        fieldRevision_[field] = revision_;
        if (!isKeyedMap(data_, field)) continue;
        auto& log = keyLogs_[field];
        if (const auto keys = changedKeys_.find(field); keys != changedKeys_.end()) {
            for (const Id id : keys->second) log.changedAt[id] = revision_;
        } else {  // replaced whole: what was logged before is of no use to a mirror
            log.wholeAt = revision_;
            log.changedAt.clear();
        }
    }
    changedKeys_.clear();
    const StoreChange change{status_, std::move(fields), revision_, std::exchange(touchedDates_, {})};
    for (const auto& listener : listeners_) listener(change);
}

template <class Map>
void DataStore::replaceByKey(const std::string& field, Map& held, Map fresh) {
    if (const auto log = changedKeys_.find(field); log != changedKeys_.end()) {
        auto& keys = log->second;
        for (const auto& [id, value] : held) {
            const auto it = fresh.find(id);
            if (it == fresh.end() || !(it->second == value)) keys.push_back(id);
        }
        for (const auto& [id, value] : fresh) {
            if (!held.contains(id)) keys.push_back(id);
        }
    }
    held = std::move(fresh);
}

bool DataStore::holdsWhatIsWritten() {
    if (!readAt_ || !status_.loaded || status_.error || !repository_.written().empty()) return false;
    // The repository's own writes are in what the store holds once their refreshes have run.
    const bool onlyOwnWrites = readAt_->changes == repository_.databaseChangesByOthers();
    if (readAt_->commits) return onlyOwnWrites && readAt_->commits == repository_.databaseCommitStamp();
    // No one but the core can write a database that cannot tell (nor the store see who did):
    // what was read ahead is kept once, before the page has asked for anything.
    return std::exchange(readAt_->ahead, false) && onlyOwnWrites;
}

void DataStore::refresh() {
    if (status_.loading || holdsWhatIsWritten()) return;
    // Taken before reading: a write that lands while the rows are read makes the next refresh
    // read again.
    ReadAt at{repository_.databaseChangesByOthers(), repository_.databaseCommitStamp()};
    readAt_.reset();
    status_.loading = true;
    status_.error.reset();
    announce();
    try {
        ProductCosts costs = loadProductCosts(repository_, unitCost_);
        OrderListLoader loader;
        repository_.loadOrders(loader);
        auto orders = loader.finish();
        OrderNumbers orderNumbers(orders);
        auto expenses = withRoomToGrow(repository_.listExpenses());
        auto categories = repository_.listExpenseCategories();
        auto inventoryEntries = withRoomToGrow(repository_.listInventoryEntries());
        auto draws = repository_.listDraws();
        auto sharedSettings = repository_.listSharedSettings();
        auto backups = repository_.listBackups();

        data_.products = std::move(costs.products);
        data_.costItemsByProduct = std::move(costs.costItemsByProduct);
        data_.batchesByProduct = std::move(costs.batchesByProduct);
        data_.unitCosts = std::move(costs.unitCosts);
        auto sold = soldQuantityByProduct(orders);
        data_.soldByProduct = std::move(sold.pieces);
        soldLines_ = std::move(sold.lines);
        data_.orders = std::move(orders);
        orderNumbers_ = std::move(orderNumbers);
        data_.expenses = std::move(expenses);
        data_.categories = std::move(categories);
        data_.inventoryEntries = std::move(inventoryEntries);
        data_.draws = std::move(draws);
        data_.sharedSettings = std::move(sharedSettings);
        data_.backups = std::move(backups);
        repository_.written() = {};  // every row was just read
#if defined(__GLIBC__)
        // The previous state is gone: its pages go back to the system rather than stay with the
        // allocator, which would keep them for a program that rarely loads everything again.
        malloc_trim(0);
#endif
        ++status_.version;
        status_.loaded = true;
        status_.loading = false;
        readAt_ = at;
        announce(kDataFields);
    } catch (...) {
        status_.loading = false;
        status_.error = failureMessage(std::current_exception(), "データの読み込みに失敗しました");
        announce();
    }
}

void DataStore::refreshAhead() {
    refresh();
    if (readAt_) readAt_->ahead = true;
}

void DataStore::partial(std::string_view failureText, bool raisesVersion, std::vector<std::string> fields,
                        const std::function<void()>& read) {
    // A partial refresh changes the keyed maps key by key: each key it changes is noted.
    for (const auto& field : fields) {
        if (isKeyedMap(data_, field)) changedKeys_[field];
    }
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

void DataStore::refreshProducts() { refreshWritten(true, false, "商品データの読み込みに失敗しました"); }

void DataStore::refreshSales() { refreshWritten(false, true, "売上データの読み込みに失敗しました"); }

void DataStore::refreshProductsAndSales() {
    if (!status_.loaded) {
        refresh();  // nothing held yet to bring the writes into
        return;
    }
    refreshWritten(true, true, "データの読み込みに失敗しました");
}

void DataStore::refreshWritten(bool products, bool sales, std::string_view failureText) {
    std::vector<std::string> fields;
    // Deleting a lot clears the lot of the expenses charged to it; those are read again with it.
    std::unordered_set<Id> lots;
    std::unordered_set<Id> expenseIds;
    if (products) {
        fields = kProductFields;
        lots = repository_.written().deletedLots;
        for (const auto& expense : data_.expenses) {
            if (expense.batchId && lots.contains(*expense.batchId)) expenseIds.insert(expense.id);
        }
        if (!expenseIds.empty()) fields.emplace_back("expenses");
    }
    if (sales) fields.insert(fields.end(), {"orders", "saleLines", "soldByProduct"});
    partial(failureText, true, fields, [&] {
        std::optional<ProductCosts> costs;
        std::vector<Expense> expenses;
        if (products) {
            costs = loadProductCosts(repository_, unitCost_);
            expenses = repository_.listExpensesByIds(idList(expenseIds));
        }
        const auto ids = sales ? repository_.written().orders : std::unordered_set<Id>{};
        // A reader takes a list read without its touched dates as read whole.
        auto* touched = sales ? &touchedDates_["orders"] : nullptr;
        if (!ids.empty()) {
            auto orders = repository_.listOrdersByIds(idList(ids));
            SoldTally sold{data_.soldByProduct, soldLines_};
            for (const auto& order : orders) sold.add(order);  // may overflow: before anything changes
            std::vector<std::string> numbers;
            numbers.reserve(orders.size());
            for (const auto& order : orders) {
                numbers.push_back(order.orderNumber);
                touched->push_back(order.orderDate);
            }
            const auto removed = data_.orders.replace(ids, std::move(orders));  // may overflow too
            for (const auto& number : numbers) orderNumbers_.add(number);
            for (const auto& order : removed) {
                sold.remove(order);
                orderNumbers_.remove(order.orderNumber);
                touched->push_back(order.orderDate);
            }
            replaceByKey("soldByProduct", data_.soldByProduct, std::move(sold.pieces));
            soldLines_ = std::move(sold.lines);
            forget(repository_.written().orders, ids);
        }
        // The sold quantities follow the order lines alone, which no product write changes (the
        // repository removes no product; a removal that sync applies is followed by a full refresh).
        if (costs) {
            data_.products = std::move(costs->products);
            replaceByKey("costItemsByProduct", data_.costItemsByProduct, std::move(costs->costItemsByProduct));
            replaceByKey("batchesByProduct", data_.batchesByProduct, std::move(costs->batchesByProduct));
            replaceByKey("unitCosts", data_.unitCosts, std::move(costs->unitCosts));
            replaceById(data_.expenses, expenseIds, std::move(expenses), &Expense::expenseDate,
                        touchedDates_["expenses"]);
            forget(repository_.written().deletedLots, lots);
            repository_.written().products = false;
        }
    });
}

// The categories are few and read whole; the expenses written, and those of a written category
// (its name and kind are joined in; a deleted one leaves them without), are read again.
void DataStore::refreshExpenses() {
    partial("経費データの読み込みに失敗しました", true, {"expenses", "categories"}, [this] {
        auto& written = repository_.written();
        const auto categoryIds = written.categories;
        auto ids = written.expenses;
        for (const auto& expense : data_.expenses) {
            if (expense.categoryId && categoryIds.contains(*expense.categoryId)) ids.insert(expense.id);
        }
        auto expenses = repository_.listExpensesByIds(idList(ids));
        auto categories = repository_.listExpenseCategories();
        replaceById(data_.expenses, ids, std::move(expenses), &Expense::expenseDate, touchedDates_["expenses"]);
        data_.categories = std::move(categories);
        forget(written.expenses, ids);
        forget(written.categories, categoryIds);
    });
}

void DataStore::refreshInventory() {
    partial("在庫データの読み込みに失敗しました", true, {"inventoryEntries"}, [this] {
        const auto ids = repository_.written().inventoryEntries;
        auto entries = repository_.listInventoryEntriesByIds(idList(ids));
        replaceById(data_.inventoryEntries, ids, std::move(entries), &InventoryEntry::entryDate,
                    touchedDates_["inventoryEntries"]);
        forget(repository_.written().inventoryEntries, ids);
    });
}

void DataStore::refreshBackups() {
    partial("バックアップ情報の読み込みに失敗しました", false, {"backups"}, [this] {
        data_.backups = repository_.listBackups();
        repository_.written().backups = false;
    });
}

void DataStore::refreshDraws() {
    partial("ねん出データの読み込みに失敗しました", true, {"draws"}, [this] {
        const auto ids = repository_.written().draws;
        auto draws = repository_.listDrawsByIds(idList(ids));
        replaceById(data_.draws, ids, std::move(draws), &Draw::drawDate, touchedDates_["draws"]);
        forget(repository_.written().draws, ids);
    });
}

std::size_t DataStore::heapBytes() const {
    return data_.orders.heapBytes() + data_.expenses.capacity() * sizeof(Expense) +
           data_.inventoryEntries.capacity() * sizeof(InventoryEntry) + data_.draws.capacity() * sizeof(Draw);
}

std::string DataStore::nextOrderNumber() {
    if (!status_.loaded) {
        refresh();
    } else if (!repository_.written().orders.empty()) {
        refreshSales();
    }
    std::string number = orderNumbers_.next();
    if (repository_.firstTakenOrderNumber({number})) {
        refresh();
        number = orderNumbers_.next();
    }
    return number;
}

void DataStore::clearError() {
    if (!status_.error) return;
    status_.error.reset();
    announce();
}

const std::vector<std::string>& DataStore::fieldNames() {
    static const std::vector<std::string> names = [] {
        auto all = kMirrorFields;
        for (const char* status : {"version", "loaded", "loading", "error"}) all.emplace_back(status);
        return all;
    }();
    return names;
}

json DataStore::snapshot(const std::vector<std::string>& fields) const {
    const auto value = [this](const std::string& name) -> json {
        if (name == "products") return data_.products;
        json keyed;
        if (visitKeyedMap(data_, name, [&keyed](const auto& map) { keyed = keyedByProduct(map); })) return keyed;
        if (name == "categories") return data_.categories;
        if (name == "sharedSettings") return data_.sharedSettings;
        if (name == "backups") return data_.backups;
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
    json patches = json::object();
    for (const auto& field : kMirrorFields) {
        const auto it = fieldRevision_.find(field);
        if (revision != 0 && (it == fieldRevision_.end() || it->second <= revision)) continue;
        const auto log = keyLogs_.find(field);
        if (revision == 0 || log == keyLogs_.end() || log->second.wholeAt > revision) {
            fields.push_back(field);
            continue;
        }
        json patch = json::object();
        visitKeyedMap(data_, field, [&](const auto& map) {
            for (const auto& [id, at] : log->second.changedAt) {
                if (at <= revision) continue;
                const auto value = map.find(id);
                patch[std::to_string(id)] = value == map.end() ? json(nullptr) : json(value->second);
            }
        });
        if (!patch.empty()) patches[field] = std::move(patch);
    }
    for (const char* status : {"version", "loaded", "loading", "error"}) fields.emplace_back(status);
    json changes = snapshot(fields);
    if (!patches.empty()) changes["patches"] = std::move(patches);
    changes["revision"] = revision_;
    return changes;
}

}  // namespace velmora::data
