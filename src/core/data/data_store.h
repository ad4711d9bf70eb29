#pragma once

// The core's one in-memory copy of the business data: every list the screens show and the
// calculations read, the unit cost and the pieces sold of each product, and the counter
// `version` on which every derived figure is recomputed. It runs on the core's one thread;
// each change of its state is announced to the listener.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data/order_numbers.h"
#include "core/data/records.h"
#include "core/data/repository.h"
#include "core/data/store_data.h"

namespace velmora::data {

// Yen per piece of a product from its cost method, cost items and lots (the calculations supply it).
using UnitCostFunction = std::function<Yen(std::string_view costMethod, std::span<const CostItem> costItems,
                                           std::span<const ProductionBatch> batches)>;

// The maps are keyed by the product's row id; each of the first three has an entry for every
// listed product and for no other.
struct ProductCosts {
    std::vector<Product> products;
    std::unordered_map<Id, std::vector<CostItem>> costItemsByProduct;
    std::unordered_map<Id, std::vector<ProductionBatch>> batchesByProduct;
    UnitCosts unitCosts;
};

// The listed products with their cost items, lots and unit costs. Cost items and lots are read
// with one query each for all products and grouped here, in the per-product orders.
ProductCosts loadProductCosts(Repository& repository, const UnitCostFunction& unitCost);

// Pieces sold per product over the orders neither cancelled nor refunded, with the number of
// counted lines behind each figure, so that a written order's old lines can be taken out again
// (a product keeps its entry while it has a counted line, as a count over all orders gives).
struct SoldTally {
    SoldByProduct pieces;
    std::unordered_map<Id, std::int64_t> lines;

    void add(const Order& order);
    void remove(const Order& order);                    // an order added before
    void addLine(Id productId, std::int64_t quantity);  // a line of an order that counts
};

SoldTally soldQuantityByProduct(const OrderList& orders);

struct StoreStatus {
    std::int64_t version = 0;  // raised once by every successful refresh but that of the backups
    bool loaded = false;       // a full refresh has succeeded; never set back
    bool loading = false;      // a full refresh runs
    std::optional<std::string> error;
};

// The dates of the records a partial refresh replaced in a dated list ("orders", "expenses",
// "inventoryEntries", "draws"), each record's date before and after: what a reader keeping figures
// by date works out again. A dated list among a change's fields without an entry here was replaced
// whole (so is every list a refresh reads without noting its dates).
using TouchedDates = std::unordered_map<std::string, std::vector<std::string>>;

// One announced change: the status after it, the data fields it replaced (none when only the
// status changed), the store's revision, which rises with every announced change, and the dates
// the change touched.
struct StoreChange {
    StoreStatus status;
    std::vector<std::string> fields;
    std::uint64_t revision = 0;
    TouchedDates touchedDates;
};

nlohmann::json toJson(const StoreStatus& status);

class DataStore {
public:
    using Listener = std::function<void(const StoreChange&)>;

    DataStore(Repository& repository, UnitCostFunction unitCost, Listener listener = {});

    // Reads everything, unless what the store holds is still what a full read would give: while
    // another full refresh runs, and when nothing has written the database since the last full
    // refresh began but the repository, whose writes the partial refreshes have all brought in
    // (neither the core by other ways nor the page nor another process: see db::CommitStamp),
    // it returns at once, reading nothing. Where the database cannot tell (see refreshAhead),
    // it reads.
    void refresh();
    // The first full refresh, made before anyone asks for one (at the program's start, while the
    // window and its page load). Where the database cannot tell who wrote it, the next `refresh`
    // still keeps what this one read, unless the core has changed the database since.
    void refreshAhead();
    // The products with their cost items, lots and unit costs, read whole (they are few).
    void refreshProducts();
    // The orders written through the repository since the last refresh, read by id; the sale
    // lines, sold quantities and order numbers follow by what those orders added and took away.
    void refreshSales();
    // Both in one refresh, announced once: what an import writes. Before the first full refresh,
    // a full refresh.
    void refreshProductsAndSales();
    void refreshExpenses();
    void refreshInventory();
    void refreshBackups();  // leaves `version` as it is
    void refreshDraws();
    void clearError();

    // Another listener, told of every change after those added before it.
    void addListener(Listener listener) {
        if (listener) listeners_.push_back(std::move(listener));
    }

    // The number for the order about to be written: "#" and one more than the largest value of the
    // orders' numbers (see OrderNumbers), kept with the orders so that drawing it costs the same
    // however many there are. The orders written through the repository are brought in first (all
    // of them before the first load). A number an order of the database already has shows the store
    // behind a write it was not told of (a sync apply, whose own refresh comes later): the store
    // then reads everything again and draws anew, so a write with the number never meets it taken.
    std::string nextOrderNumber();

    const StoreData& data() const { return data_; }
    // The heap of its big lists (orders with their lines, expenses, inventory entries, draws),
    // counted by their arrays; texts of the records outside the order list are left out.
    std::size_t heapBytes() const;
    const StoreStatus& status() const { return status_; }

    // The state a page mirrors under its field names: the status and the small lists and maps
    // (the maps keyed by the product id as decimal text); the big lists (orders, sale lines,
    // expenses, inventory entries, draws) are not among them. With names, only those fields;
    // each must be one of fieldNames().
    nlohmann::json snapshot(const std::vector<std::string>& fields = {}) const;
    static const std::vector<std::string>& fieldNames();

    // What a mirror holding the state of `revision` lacks: the mirrored fields replaced since, the
    // status, and the current `revision`. Revision 0 gives everything. A map keyed by product that
    // only partial refreshes changed since comes as a merge patch under "patches" (its field name
    // to the changed keys' values, null for a key removed); one the full refresh replaced after
    // `revision` comes whole.
    nlohmann::json changesSince(std::uint64_t revision) const;
    std::uint64_t revision() const { return revision_; }

private:
    // Runs one partial refresh: `read` replaces its fields on success; the error text on failure.
    void partial(std::string_view failureText, bool raisesVersion, std::vector<std::string> fields,
                 const std::function<void()>& read);
    // The products and (or) the orders written since, as the two refreshes above; the orders'
    // changes are put in place before the products', since only they may fail once read.
    void refreshWritten(bool products, bool sales, std::string_view failureText);
    void announce(std::vector<std::string> fields = {});
    // Replaces a mirrored map keyed by product, noting the keys whose value changed or went.
    template <class Map>
    void replaceByKey(const std::string& field, Map& held, Map fresh);

    // Per mirrored map keyed by product: the revision of its last whole replacement and, since
    // then, the revision at which each key last changed (a key no longer in the map went then).
    struct KeyLog {
        std::uint64_t wholeAt = 0;
        std::unordered_map<Id, std::uint64_t> changedAt;
    };

    Repository& repository_;
    UnitCostFunction unitCost_;
    std::vector<Listener> listeners_;
    StoreData data_;
    StoreStatus status_;
    std::unordered_map<Id, std::int64_t> soldLines_;  // the lines behind data_.soldByProduct
    OrderNumbers orderNumbers_;                       // those of data_.orders
    std::uint64_t revision_ = 0;
    std::unordered_map<std::string, std::uint64_t> fieldRevision_;
    std::unordered_map<std::string, KeyLog> keyLogs_;
    // The keys the partial refresh about to be announced changed, per keyed map it may change.
    std::unordered_map<std::string, std::vector<Id>> changedKeys_;
    TouchedDates touchedDates_;  // those of the partial refresh about to be announced
    // Where the database stood as the last successful full refresh began (the changes made by
    // others than the repository, and the commits of other connections), and whether that one
    // read ahead (and has not yet been kept by a refresh).
    struct ReadAt {
        std::uint64_t changes = 0;
        std::optional<db::CommitStamp> commits;
        bool ahead = false;
    };
    std::optional<ReadAt> readAt_;
    bool holdsWhatIsWritten();  // see refresh; consumes the read ahead it keeps
};

}  // namespace velmora::data
