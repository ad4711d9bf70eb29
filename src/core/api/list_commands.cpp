/*
 * Serves the store's records as paged lists to two commands: "store.list" returns a window of rows
 * with totals, and "store.get" returns one row by id. Each list is a ListDefinition of function
 * objects that says where the records live, what is searched, what the date is, and which filters,
 * sort keys, sums, row form and id it has. A RecordList reads a Query from the arguments, checks
 * it against that definition, matches record indexes, sorts and sums them, and cuts out the window
 * asked for. The matched indexes and totals are cached per store revision and per selection, so
 * scrolling through one selection does not match it again. Many definitions capture the DataStore
 * by reference, so the store must outlive the registered commands.
 */
#include "core/api/list_commands.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/arguments.h"
#include "core/calc/json.h"
#include "core/calc/sale_line_figures.h"
#include "core/calc/stock.h"
#include "core/data/text_search.h"

namespace velmora::api {

using nlohmann::json;

namespace {

// Command names used in the ArgumentErrors this file raises.
constexpr std::string_view kListCommand = "store.list";
constexpr std::string_view kGetCommand = "store.get";
// Bounds on the "limit" argument; a request without a limit gets 100 rows.
constexpr std::int64_t kMaxLimit = 500;
constexpr std::int64_t kDefaultLimit = 100;

// What a page asked of a list, read and checked.
struct Query {
    // Set from the "search" argument through data::searchNeedle; when it is empty, matching skips
    // the search.
    std::string needle;  // searchNeedle of the typed text
    // Filters in the order the "filters" object's items are iterated; read has already checked
    // that each name is one of this list's filters.
    std::vector<std::pair<std::string, json>> filters;
    // Inclusive bounds, compared as text with the record's date.
    std::optional<std::string> from;
    std::optional<std::string> to;
    // Always a key of the definition's sortKeys once read has returned.
    std::optional<std::string> sortKey;
    bool descending = false;
    // The window; the offset may lie past the last match, which gives an empty page.
    std::size_t offset = 0;
    std::size_t limit = kDefaultLimit;

    // Everything but the window: rows matched and their order depend on this alone.
    std::string selection() const {
        // Offset and limit are left out, so two queries that differ only in offset (0 and 100,
        // say) give equal strings and share one cached match.
        json key = {{"needle", needle},         {"from", from.value_or("")},
                    {"to", to.value_or("")},    {"sort", sortKey.value_or("")},
                    {"descending", descending}, {"filters", json::array()}};
        // Filters are pushed as [name, value] pairs, so the same filters in a different order
        // would give a different key.
        for (const auto& [name, value] : filters) key["filters"].push_back({name, value});
        return key.dump();
    }
};

// Reads with the list command's name, so a wrong type is reported against "store.list".
std::optional<std::string> optionalText(const json& args, std::string_view key) {
    return bridge::optionalStringArg(args, key, kListCommand);
}

// The record at `k` of a list held in a vector, and of the orders (which are held compactly and
// named by their position).
template <class Record>
const Record& recordAt(const std::vector<Record>& records, std::size_t k) {
    // Vector lists hand back a reference to the stored record.
    return records[k];
}
// Orders are not stored as records: the "record" is an OrderRef built from the position and
// returned by value, and the definition's functions read the order list through it.
data::OrderRef recordAt(const data::OrderList&, std::size_t k) { return {static_cast<std::uint32_t>(k)}; }

// How one list is searched, filtered, sorted, summed and sent.
template <class Record, class Records = std::vector<Record>>
struct ListDefinition {
    using Filter = std::function<bool(const Record&, const json& value)>;
    using Less = std::function<bool(const Record&, const Record&)>;
    using Amount = std::function<std::int64_t(const Record&)>;

    // Fetches the record container from the data passed to the list; stockList builds its
    // container here.
    std::function<const Records&(const data::StoreData&)> records;
    // An empty function makes read refuse a non-empty search.
    std::function<std::string(const Record&)> searchText;  // the fields searched, joined by blanks
    // An empty function makes read refuse "from" and "to".
    std::function<std::string_view(const Record&)> date;
    // The filter names a page may send; any other name is refused.
    std::map<std::string, Filter, std::less<>> filters;
    std::map<std::string, Less, std::less<>> sortKeys;
    // Each pair becomes a key of the reply's "totals", summed over every match and not only the
    // window.
    std::vector<std::pair<std::string, Amount>> sums;           // totals besides `count`
    // Matching stops once this many records are matched, before sorting, so a sort orders only
    // those first matches.
    std::size_t cap = std::numeric_limits<std::size_t>::max();  // matches kept, the first in list order
    // The store holds the records oldest first (so that new ones append): read them backwards.
    bool heldOldestFirst = false;
    // A record with a wire form and an id is sent and found as it is; a list of references to
    // records (the sale lines) sets both.
    std::function<json(const Record&)> row = [](const Record& record) -> json {
        // Checked at compile time: a record that converts to json is sent as it is; otherwise the
        // default throws only if it is called.
        if constexpr (requires { json(record); }) {
            return json(record);
        } else {
            throw std::logic_error("list without a row form");
        }
    };
    std::function<Id(const Record&)> idOf = [](const Record& record) -> Id {
        // Likewise a record with an `id` member is found by it; references such as the sale lines
        // must set their own idOf.
        if constexpr (requires { record.id; }) {
            return record.id;
        } else {
            throw std::logic_error("list without record ids");
        }
    };
};

// An interface over lists of different record types, so that one map can hold them all and a
// command can choose one by name.
class ListSource {
public:
    virtual ~ListSource() = default;
    virtual Query read(const json& args) const = 0;
    virtual json window(const Query& query, const data::StoreData& data, std::uint64_t revision) = 0;
    virtual json get(Id id, const data::StoreData& data) const = 0;
};

// Serves one ListDefinition; `Records` is the container that `records` returns, which is a vector
// unless it says otherwise.
template <class Record, class Records = std::vector<Record>>
class RecordList final : public ListSource {
public:
    explicit RecordList(ListDefinition<Record, Records> definition) : def_(std::move(definition)) {}

    // Turns the arguments into a Query, refusing anything this list cannot do; null counts as
    // absent for filters, sort, offset and limit.
    Query read(const json& args) const override {
        Query query;
        if (const auto search = optionalText(args, "search")) query.needle = data::searchNeedle(*search);
        if (args.contains("filters") && !args["filters"].is_null()) {
            // Each key of the "filters" object must be a filter of this list; its value is kept as
            // sent and checked by the filter when matching.
            for (const auto& [name, value] : bridge::objectArg(args, "filters", kListCommand).items()) {
                if (!def_.filters.contains(name)) {
                    throw bridge::ArgumentError("filters", kListCommand, "this list has no filter " + name);
                }
                query.filters.emplace_back(name, value);
            }
        }
        // Only a search that leaves a non-empty needle is refused here; a text that folds to
        // nothing simply disables the search.
        if (!query.needle.empty() && !def_.searchText) {
            throw bridge::ArgumentError("search", kListCommand, "this list cannot be searched");
        }
        query.from = optionalText(args, "from");
        query.to = optionalText(args, "to");
        // Either bound on a list without dates is reported against "from".
        if ((query.from || query.to) && !def_.date)
            throw bridge::ArgumentError("from", kListCommand, "this list has no dates");
        // A sort is an object {key, descending}; the key is required and must be a sort key of
        // this list.
        if (args.contains("sort") && !args["sort"].is_null()) {
            const json& sort = bridge::objectArg(args, "sort", kListCommand);
            query.sortKey = bridge::stringArg(sort, "key", kListCommand);
            if (!def_.sortKeys.contains(*query.sortKey)) {
                throw bridge::ArgumentError("sort", kListCommand, "this list cannot be sorted by " + *query.sortKey);
            }
            // Descending defaults to false.
            query.descending = bridge::boolArg(sort, "descending", kListCommand, false);
        }
        if (args.contains("offset") && !args["offset"].is_null()) {
            const auto offset = bridge::integerArg(args, "offset", kListCommand);
            // A negative offset is refused; a large one is clamped in window.
            if (offset < 0) throw bridge::ArgumentError("offset", kListCommand, "expected 0 or more");
            query.offset = static_cast<std::size_t>(offset);
        }
        if (args.contains("limit") && !args["limit"].is_null()) {
            const auto limit = bridge::integerArg(args, "limit", kListCommand);
            // A limit must lie in 1..500; an absent limit leaves the default of 100.
            if (limit < 1 || limit > kMaxLimit) {
                throw bridge::ArgumentError("limit", kListCommand, "expected 1 to " + std::to_string(kMaxLimit));
            }
            query.limit = static_cast<std::size_t>(limit);
        }
        return query;
    }

    // Answers one page: the rows of the window, its offset, the number of all matches, and the
    // totals over all matches.
    json window(const Query& query, const data::StoreData& data, std::uint64_t revision) override {
        const auto& records = def_.records(data);
        const std::string selection = query.selection();
        // Scrolling asks for window after window of one selection: it is matched and sorted once.
        if (revision != cachedRevision_ || selection != cachedSelection_) {
            select(query, records);
            cachedRevision_ = revision;
            cachedSelection_ = selection;
        }
        json rows = json::array();
        // Clamps the window to the matches. With 130 matches, offset 100 and limit 100, rows
        // 100..129 are sent; with offset 200 the start clamps to 130 and no rows are sent, but
        // total is still 130.
        const std::size_t end = std::min(matched_.size(), query.offset + query.limit);
        for (std::size_t k = std::min(query.offset, end); k < end; ++k) {
            rows.push_back(def_.row(recordAt(records, matched_[k])));
        }
        return {{"rows", std::move(rows)}, {"offset", query.offset}, {"total", matched_.size()}, {"totals", totals_}};
    }

    // A linear scan in store order through the definition's idOf; an unknown id gives JSON null.
    json get(Id id, const data::StoreData& data) const override {
        const auto& records = def_.records(data);
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (def_.idOf(recordAt(records, k)) == id) return def_.row(recordAt(records, k));
        }
        return nullptr;
    }

    // Every record the query selects, in its order.
    std::vector<Record> selected(const json& args, const data::StoreData& data) const {
        const auto& records = def_.records(data);
        std::vector<Record> rows;
        for (const std::uint32_t k : matching(read(args), records)) rows.push_back(recordAt(records, k));
        return rows;
    }

private:
    // Indexes of the records the query selects, in the query's order.
    std::vector<std::uint32_t> matching(const Query& query, const Records& records) const {
        std::vector<std::uint32_t> matched;
        for (std::size_t n = 0; n < records.size(); ++n) {
            // Lists held oldest first are walked backwards, so that the newest record comes first.
            // With 3 records, k runs 2, 1, 0.
            const std::size_t k = def_.heldOldestFirst ? records.size() - 1 - n : n;
            const Record& record = recordAt(records, k);
            if (query.from || query.to) {
                // The comparison is on text, so a date inside the bounds must sort between them as
                // a string; both bounds are inclusive.
                const std::string_view date = def_.date(record);
                if ((query.from && date < *query.from) || (query.to && date > *query.to)) continue;
            }
            const bool kept = std::all_of(query.filters.begin(), query.filters.end(), [&](const auto& filter) {
                // `find` cannot miss here, because read refused any filter name that the
                // definition lacks.
                return def_.filters.find(filter.first)->second(record, filter.second);
            });
            if (!kept) continue;
            // The record's search text is case-folded before it is compared with the needle.
            if (!query.needle.empty() && !data::containsNeedle(data::foldCase(def_.searchText(record)), query.needle)) {
                continue;
            }
            matched.push_back(static_cast<std::uint32_t>(k));
            // Stops the walk at the cap; the default cap is never reached.
            if (matched.size() == def_.cap) break;
        }
        if (query.sortKey) {
            const auto& less = def_.sortKeys.find(*query.sortKey)->second;
            const auto order = [&](std::uint32_t a, std::uint32_t b) {
                return query.descending ? less(recordAt(records, b), recordAt(records, a))
                                        : less(recordAt(records, a), recordAt(records, b));
            };
            // A stable sort keeps list order among equal keys, and descending swaps the comparison
            // instead of reversing the result, so ties stay newest first in both directions.
            std::stable_sort(matched.begin(), matched.end(), order);
        }
        return matched;
    }

    // Refreshes the cache: the matched indexes, then each sum over all of them, with "count" first
    // in the totals.
    void select(const Query& query, const Records& records) {
        matched_ = matching(query, records);
        std::vector<std::int64_t> sums(def_.sums.size(), 0);
        for (const std::uint32_t k : matched_) {
            for (std::size_t s = 0; s < sums.size(); ++s) sums[s] += def_.sums[s].second(recordAt(records, k));
        }
        totals_ = {{"count", matched_.size()}};
        for (std::size_t s = 0; s < sums.size(); ++s) totals_[def_.sums[s].first] = sums[s];
    }

    ListDefinition<Record, Records> def_;
    // The revision and selection whose match is held in matched_ and totals_.
    std::uint64_t cachedRevision_ = 0;
    std::string cachedSelection_;
    std::vector<std::uint32_t> matched_;  // indexes into the records, in the window's order
    json totals_;
};

// Filters comparing one field with the value sent: texts with a text, ids with a number.
template <class Record>
typename ListDefinition<Record>::Filter textIs(std::string Record::*field) {
    // A value that is not a string never matches.
    return [field](const Record& record, const json& value) {
        return value.is_string() && record.*field == value.get_ref<const std::string&>();
    };
}
template <class Record>
typename ListDefinition<Record>::Filter idIs(Id Record::*field) {
    // Only an integer value can match; a number sent as a float never does.
    return [field](const Record& record, const json& value) {
        return value.is_number_integer() && record.*field == value.get<Id>();
    };
}
template <class Record>
typename ListDefinition<Record>::Filter optionalIdIs(std::optional<Id> Record::*field) {
    return [field](const Record& record, const json& value) {
        // Null selects the records that have no id here, such as expenses without a category.
        if (value.is_null()) return !(record.*field).has_value();
        return value.is_number_integer() && record.*field == value.get<Id>();
    };
}
// A record without the text matches no value.
template <class Record>
typename ListDefinition<Record>::Filter optionalTextIs(std::optional<std::string> Record::*field) {
    // Unlike optionalIdIs, a null value matches nothing.
    return [field](const Record& record, const json& value) {
        return value.is_string() && record.*field == value.get_ref<const std::string&>();
    };
}
template <class Record, class Field>
typename ListDefinition<Record>::Less byField(Field Record::*field) {
    // Orders the records by the field's own operator<.
    return [field](const Record& a, const Record& b) { return a.*field < b.*field; };
}

// The sum of quantity × unitPrice over the order's lines.
Yen goodsOf(const data::OrderList& orders, std::size_t k) {
    Yen goods = 0;
    for (const auto& line : orders.lines(k)) goods += line.quantity * line.unitPrice;
    return goods;
}

// The order's total as its card shows it: goods less the discount plus shipping (the payment
// fee is shown beside it, not subtracted).
Yen orderTotal(const data::OrderList& orders, std::size_t k) {
    // Worked example: goods of 5000, a discount of 500 and shipping of 800 give 5300.
    const auto& figures = orders.orderFigures()[k];
    return goodsOf(orders, k) - figures.discount + figures.shippingIncome;
}

// A filter comparing a text of the order named (by an order or a sale line) with the text sent.
template <class Ref>
typename ListDefinition<Ref, std::vector<Ref>>::Filter orderTextIs(
    const data::DataStore& store, std::string_view (data::OrderList::*field)(std::size_t) const) {
    // Reads the order through store.data() when called, and takes the position from the
    // reference's `order` member.
    return [&store, field](const Ref& ref, const json& value) {
        return value.is_string() && (store.data().orders.*field)(ref.order) == value.get_ref<const std::string&>();
    };
}

// The orders are read where the store holds them, by position.
ListDefinition<data::OrderRef, data::OrderList> orderList(const data::DataStore& store) {
    using data::OrderRef;
    // Fetches the order list from the store on every call, so the lambdas below always see its
    // current state.
    const auto orders = [&store]() -> const data::OrderList& { return store.data().orders; };
    // Builds a sum that reads one figure of the order's OrderFigures.
    const auto amount = [orders](Yen data::OrderFigures::*field) {
        return [orders, field](const OrderRef& o) { return orders().orderFigures()[o.order].*field; };
    };
    const auto total = [orders](const OrderRef& o) { return orderTotal(orders(), o.order); };
    ListDefinition<OrderRef, data::OrderList> def;
    // The order list itself is the container, indexed by position through recordAt.
    def.records = [](const data::StoreData& data) -> const data::OrderList& { return data.orders; };
    def.heldOldestFirst = true;
    def.searchText = [orders](const OrderRef& o) { return orders().searchText(o.order); };
    def.date = [orders](const OrderRef& o) { return orders().date(o.order); };
    // Only the order's status and channel can be filtered.
    def.filters = {{"status", orderTextIs<OrderRef>(store, &data::OrderList::status)},
                   {"channel", orderTextIs<OrderRef>(store, &data::OrderList::channel)}};
    def.sortKeys = {
        {"orderDate",
         [orders](const OrderRef& a, const OrderRef& b) { return orders().date(a.order) < orders().date(b.order); }},
        {"total", [total](const OrderRef& a, const OrderRef& b) { return total(a) < total(b); }}};
    // "total" is goods − discount + shippingIncome, and paymentFee is reported beside it; "goods"
    // sums each line's quantity × unitPrice.
    def.sums = {{"goods", [orders](const OrderRef& o) { return goodsOf(orders(), o.order); }},
                {"discount", amount(&data::OrderFigures::discount)},
                {"shippingIncome", amount(&data::OrderFigures::shippingIncome)},
                {"paymentFee", [orders](const OrderRef& o) { return orders().paymentFee(o.order); }},
                {"total", total}};
    // The order's wire form, plus each item's amount (3 × 1200 gives 3600) and the order's total
    // as orderTotal works it out.
    def.row = [orders, total](const OrderRef& o) {
        const Order order = orders().order(o.order);
        json row = order;
        for (std::size_t i = 0; i < order.items.size(); ++i) {
            row["items"][i]["amount"] = order.items[i].quantity * order.items[i].unitPrice;
        }
        row["total"] = total(o);
        return row;
    };
    // Found by the order's own id and not by its position.
    def.idOf = [orders](const OrderRef& o) { return orders().id(o.order); };
    return def;
}

// The sale lines name their orders: every field is read through the store's order list.
ListDefinition<data::SaleLineRef> saleLineList(const data::DataStore& store) {
    using data::SaleLineRef;
    const auto orders = [&store]() -> const data::OrderList& { return store.data().orders; };
    // The line's quantity × unitPrice, used both as a sort key and as a sum.
    const auto subtotal = [orders](const SaleLineRef& line) {
        const auto& figures = orders().figuresOf(line);
        return figures.quantity * figures.unitPrice;
    };
    ListDefinition<SaleLineRef> def;
    // The sale lines are references held by the order list; they are walked newest first, as the
    // orders are.
    def.records = [](const data::StoreData& data) -> const std::vector<SaleLineRef>& {
        return data.orders.saleLines();
    };
    def.heldOldestFirst = true;
    // A line is found by its order's text only; salesShownList widens this.
    def.searchText = [orders](const SaleLineRef& line) { return orders().searchText(line.order); };
    def.date = [orders](const SaleLineRef& line) { return orders().date(line.order); };
    def.filters = {{"status", orderTextIs<SaleLineRef>(store, &data::OrderList::status)},
                   {"channel", orderTextIs<SaleLineRef>(store, &data::OrderList::channel)},
                   {"productId", [orders](const SaleLineRef& line, const json& value) {
                        return value.is_number_integer() &&
                               orders().productIds()[orders().figuresOf(line).product] == value.get<Id>();
                    }}};
    def.sortKeys = {
        {"date", [orders](const SaleLineRef& a,
                          const SaleLineRef& b) { return orders().date(a.order) < orders().date(b.order); }},
        {"lineSubtotal", [subtotal](const SaleLineRef& a, const SaleLineRef& b) { return subtotal(a) < subtotal(b); }}};
    def.sums = {{"quantity", [orders](const SaleLineRef& line) { return orders().figuresOf(line).quantity; }},
                {"lineSubtotal", subtotal}};
    // The line is made whole from its order and sent.
    def.row = [orders](const SaleLineRef& line) { return json(orders().saleLine(line)); };
    // The line's own id from its figures, not its order's id.
    def.idOf = [orders](const SaleLineRef& line) { return orders().figuresOf(line).id; };
    return def;
}

// The sales screen's lines shown: besides the order's texts the search reads the product's name
// and SKU; at most the first 500 matches in store order; each row carries its amount, cost and
// profit, and the totals count the lines of the orders that count as sales.
ListDefinition<data::SaleLineRef> salesShownList(const data::DataStore& store) {
    using data::SaleLineRef;
    // The listed products by id, made again when the store has changed.
    struct ProductIndex {
        // Starts at revision 0 with an empty map; an empty map always forces a rebuild.
        std::uint64_t revision = 0;
        std::unordered_map<Id, const Product*> byId;
        const Product* find(const data::DataStore& store, Id id) {
            // Rebuilt when the store's revision differs; while the store holds no products the map
            // stays empty and is rebuilt on every lookup.
            if (byId.empty() || revision != store.revision()) {
                byId.clear();
                // Pointers into the store's product vector, rebuilt together with the map.
                for (const auto& product : store.data().products) byId.emplace(product.id, &product);
                revision = store.revision();
            }
            const auto found = byId.find(id);
            return found == byId.end() ? nullptr : found->second;
        }
    };
    // Shared, so that every copy of the search function made by std::function uses one index.
    auto products = std::make_shared<ProductIndex>();
    // Amount, cost and profit of a line, worked out by calc::saleLineFigures with the store's unit
    // costs.
    const auto figures = [&store](const SaleLine& s) { return calc::saleLineFigures(s, store.data().unitCosts); };
    // Builds a sum of one figure that gives 0 for a line that calc::countsInSalesTotals does not
    // count.
    const auto counted = [&store, figures](Yen calc::SaleLineFigures::*figure) {
        return [&store, figures, figure](const SaleLineRef& line) -> Yen {
            const SaleLine s = store.data().orders.saleLine(line);
            return calc::countsInSalesTotals(s) ? figures(s).*figure : 0;
        };
    };

    // Starts from the sale-line list and keeps its records, date, sort keys, id, and its channel
    // and productId filters.
    ListDefinition<SaleLineRef> def = saleLineList(store);
    def.searchText = [&store, products](const SaleLineRef& line) {
        const auto& orders = store.data().orders;
        const Product* product = products->find(store, orders.productIds()[orders.figuresOf(line).product]);
        // The order's text, then the product's name and SKU, joined by blanks; a product that is
        // not found adds only blanks.
        return orders.searchText(line.order) + ' ' + (product ? product->name : "") + ' ' +
               (product ? product->sku : "");
    };
    // The status filter is dropped, so read refuses it for this list.
    def.filters.erase("status");
    // At most the first 500 matches in list order, which is newest first.
    def.cap = 500;
    def.sums = {{"revenue", counted(&calc::SaleLineFigures::amount)},
                {"cost", counted(&calc::SaleLineFigures::cost)},
                {"fee",
                 [&store](const SaleLineRef& line) -> Yen {
                     const SaleLine s = store.data().orders.saleLine(line);
                     return calc::countsInSalesTotals(s) ? s.paymentFee : 0;
                 }},
                {"profit", counted(&calc::SaleLineFigures::profit)}};
    // Each row carries the figures of every line, whether or not the line counts in the totals.
    def.row = [&store, figures](const SaleLineRef& line) {
        const SaleLine s = store.data().orders.saleLine(line);
        const auto f = figures(s);
        json row = s;
        row["lineAmount"] = f.amount;
        row["lineCost"] = f.cost;
        row["lineProfit"] = f.profit;
        return row;
    };
    return def;
}

// Expenses in stored order; they can be filtered by category, product and category kind.
ListDefinition<Expense> expenseList() {
    ListDefinition<Expense> def;
    def.records = [](const data::StoreData& data) -> const std::vector<Expense>& { return data.expenses; };
    // Payee, memo and category name, joined by blanks; an expense with no category name adds an
    // empty part.
    def.searchText = [](const Expense& e) { return e.payee + ' ' + e.memo + ' ' + e.categoryName.value_or(""); };
    def.date = [](const Expense& e) -> const std::string& { return e.expenseDate; };
    // Null in the categoryId or productId filter selects the expenses without one.
    def.filters = {{"categoryId", optionalIdIs(&Expense::categoryId)},
                   {"productId", optionalIdIs(&Expense::productId)},
                   {"categoryKind", optionalTextIs(&Expense::categoryKind)}};
    def.sortKeys = {{"expenseDate", byField(&Expense::expenseDate)}, {"amount", byField(&Expense::amount)}};
    // An expense without a category counts in the amount only, in neither kind.
    const auto amountOfKind = [](const char* kind) {
        return [kind](const Expense& e) { return e.categoryKind == kind ? e.amount : 0; };
    };
    // "amount" is the total of every match; "fixed" and "variable" split the matches by category
    // kind.
    def.sums = {{"amount", [](const Expense& e) { return e.amount; }},
                {"fixed", amountOfKind("fixed")},
                {"variable", amountOfKind("variable")}};
    return def;
}

// Stock movements in stored order, searched by their note only.
ListDefinition<InventoryEntry> inventoryList() {
    ListDefinition<InventoryEntry> def;
    def.records = [](const data::StoreData& data) -> const std::vector<InventoryEntry>& {
        return data.inventoryEntries;
    };
    def.searchText = [](const InventoryEntry& e) { return e.note; };
    def.date = [](const InventoryEntry& e) -> const std::string& { return e.entryDate; };
    // Filters by product id, which must be sent as an integer, or by type, which must be sent as
    // text.
    def.filters = {{"productId", idIs(&InventoryEntry::productId)}, {"type", textIs(&InventoryEntry::type)}};
    def.sortKeys = {{"entryDate", byField(&InventoryEntry::entryDate)}};
    def.sums = {{"quantity", [](const InventoryEntry& e) { return e.quantity; }}};
    return def;
}

// Draws in stored order; they can be filtered by kind and sorted by date or amount.
ListDefinition<Draw> drawList() {
    ListDefinition<Draw> def;
    def.records = [](const data::StoreData& data) -> const std::vector<Draw>& { return data.draws; };
    def.searchText = [](const Draw& d) { return d.method + ' ' + d.note; };
    def.date = [](const Draw& d) -> const std::string& { return d.drawDate; };
    def.filters = {{"kind", textIs(&Draw::kind)}};
    def.sortKeys = {{"drawDate", byField(&Draw::drawDate)}, {"amount", byField(&Draw::amount)}};
    // A draw of any other kind counts in neither sum.
    def.sums = {{"draw", [](const Draw& d) { return d.kind == "draw" ? d.amount : 0; }},
                {"repay", [](const Draw& d) { return d.kind == "repay" ? d.amount : 0; }}};
    return def;
}

// The inventory table, worked out from the store's state when a page first asks after a change;
// the windows of one state read the same table.
ListDefinition<calc::StockRow> stockList(const data::DataStore& store) {
    // The revision is optional, so the first call always builds the table, even when the store's
    // revision is 0.
    struct Table {
        std::optional<std::uint64_t> revision;
        std::vector<calc::StockRow> rows;
    };
    auto table = std::make_shared<Table>();
    ListDefinition<calc::StockRow> def;
    // Recomputes calc::stockRows from the data passed whenever the store's revision has moved, and
    // otherwise returns the held rows.
    def.records = [&store, table](const data::StoreData& data) -> const std::vector<calc::StockRow>& {
        if (table->revision != store.revision()) {
            table->rows = calc::stockRows(data);
            table->revision = store.revision();
        }
        return table->rows;
    };
    // The stock list has no search, dates, filters or sort keys, so read refuses any of them.
    def.sums = {{"stockValue", [](const calc::StockRow& row) { return row.stockValue; }}};
    return def;
}

using Lists = std::map<std::string, std::unique_ptr<ListSource>, std::less<>>;

// The "list" argument names the list; an unknown name is refused against the command being served.
ListSource& listArg(Lists& lists, const json& args, std::string_view command) {
    const std::string name = bridge::stringArg(args, "list", command);
    const auto found = lists.find(name);
    if (found == lists.end()) throw bridge::ArgumentError("list", command, "no list " + name);
    return *found->second;
}

}  // namespace

// Uses a fresh RecordList on each call, so nothing is cached and the 500-line cap still applies;
// each reference is then turned into a whole sale line.
std::vector<SaleLine> selectSalesShown(const data::DataStore& store, const json& query) {
    std::vector<SaleLine> lines;
    for (const auto line : RecordList<data::SaleLineRef>(salesShownList(store)).selected(query, store.data())) {
        lines.push_back(store.data().orders.saleLine(line));
    }
    return lines;
}

// Every expense the query selects, in its order, without a window.
std::vector<Expense> selectExpenses(const data::StoreData& data, const json& query) {
    return RecordList<Expense>(expenseList()).selected(query, data);
}

// Builds each list once; both commands share one map, and with it the cached match of each list.
void registerListCommands(CommandRegistry& registry, const data::DataStore& store) {
    auto lists = std::make_shared<Lists>();
    lists->emplace("orders", std::make_unique<RecordList<data::OrderRef, data::OrderList>>(orderList(store)));
    lists->emplace("saleLines", std::make_unique<RecordList<data::SaleLineRef>>(saleLineList(store)));
    lists->emplace("salesShown", std::make_unique<RecordList<data::SaleLineRef>>(salesShownList(store)));
    lists->emplace("expenses", std::make_unique<RecordList<Expense>>(expenseList()));
    lists->emplace("inventoryEntries", std::make_unique<RecordList<InventoryEntry>>(inventoryList()));
    lists->emplace("draws", std::make_unique<RecordList<Draw>>(drawList()));
    lists->emplace("stock", std::make_unique<RecordList<calc::StockRow>>(stockList(store)));

    // Reads and checks the query, then serves its window; the store's revision decides whether the
    // cached match is still valid.
    registry.add(std::string(kListCommand), [lists, &store](const json& args) {
        ListSource& list = listArg(*lists, args, kListCommand);
        json reply = list.window(list.read(args), store.data(), store.revision());
        // The reply also carries the store's status version.
        reply["version"] = store.status().version;
        return reply;
    });
    registry.add(std::string(kGetCommand), [lists, &store](const json& args) {
        ListSource& list = listArg(*lists, args, kGetCommand);
        // The id must be an integer; an id that is not found replies with null.
        return list.get(bridge::integerArg(args, "id", kGetCommand), store.data());
    });
}

}  // namespace velmora::api
