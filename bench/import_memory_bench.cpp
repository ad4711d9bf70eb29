// Peak memory of an order import, or of a JSON restore, over the file's size, in the two hosts'
// set-ups:
//  - browser mode: the file in the session's memory files, an in-memory database, the session's
//    256 MB allowance;
//  - desktop: the database in a file through the shell's database service.
// Run by hand: import_memory_bench <browser|desktop> <shape> [MB] [norefresh].
// The shapes commas, export, tiny and short import order exports. A record-KIND file is one record
// whose one cell fills the file: record-line is a single line and nothing else; record-name, -sku,
// -customer, -date, -price, -wideprice (full-width digits), -other (a column the import does not
// read), -quoted (a quoted cell holding commas and line breaks) and -open (a quote left open to the
// end) put it under a header, in a line of an order.
// The shape json restores a backup document of orders with two lines each, indented as the export
// writes it (with norefresh without the command's refresh of the data store). The other shapes
// restore a document of one order whose one value fills the file (see hostileBackup): nested,
// objects, numbers and string as its memo, unknown (numbers) under a key that is no column, rows
// (numbers) as the order table's list and app (nested) as the document's `app`.
// One measure per process, since the peak (VmHWM) is the process's; it is reset once the
// file is in place.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_budget.h"
#include "common/heap_thresholds.h"
#include "core/api/core.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/platform/memory_platform.h"
#include "shell/registered_migrations.h"
#include "shell/services/database/database_service.h"
#include "shell/services/database/service_database.h"

using namespace velmora;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A status line of this process in kB ("VmRSS", "VmHWM").
long statusKb(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string exportRow(int order, int line) {
    // The export's usual columns; a later line item leaves the order columns empty.
    const std::string name = "#" + std::to_string(100000 + order);
    const std::string sku = "SKU-" + std::to_string((order * 7 + line) % 300);
    if (line > 0)
        return name + ",c" + std::to_string(order) + "@example.jp,,,,,,,,,,,,,,,1,Linen shirt - M," + "2400.00,," +
               sku + ",true,true,fulfilled" + std::string(55, ',') + "\r\n";
    return name + ",c" + std::to_string(order) +
           "@example.jp,paid,2024-03-01 10:15:42 +0900,fulfilled,2024-03-02 09:00:00 +0900,no,JPY,4800.00,800.00,"
           "436.00,5300.00,SPRING300,300.00,Yamato,2024-03-01 10:15:42 +0900,2,Linen shirt - M,2400.00,," +
           sku +
           ",true,true,fulfilled,Hanako Yamada,\"1-2-3 Jinnan, 4F\",1-2-3 Jinnan,,,Shibuya,'150-0041,TYO,JP,"
           "'090-0000-0000,Hanako Yamada,\"1-2-3 Jinnan, 4F\",1-2-3 Jinnan,,,Shibuya,'150-0041,TYO,JP,,,,,"
           "Shopify Payments,c1.1,0.00,Atelier Sora,0.00,,,,5500000001,,Low,web,0.00,JP CT 10%,481" +
           std::string(20, ',') + "\r\n";
}

// One row of a backup document at the export's indentation.
std::string backupRow(const json& row) {
    std::string text = "      {";
    const char* separator = "\n        ";
    for (const auto& [column, value] : row.items()) {
        text += separator + json(column).dump() + ": " + value.dump();
        separator = ",\n        ";
    }
    return text + "\n      }";
}

std::string makeBackup(std::size_t bytes) {
    constexpr int kProducts = 300;
    const std::string stamp = "2024-03-01T10:15:42.000Z";
    std::string products, orders, lines;
    for (int id = 1; id <= kProducts; ++id)
        products += (id > 1 ? ",\n" : "") + backupRow({{"id", id},
                                                       {"sku", "SKU-" + std::to_string(id)},
                                                       {"name", "Linen shirt - M"},
                                                       {"price", 2400},
                                                       {"created_at", stamp},
                                                       {"updated_at", stamp}});
    for (int order = 1; orders.size() + lines.size() < bytes; ++order) {
        orders += (order > 1 ? ",\n" : "") + backupRow({{"id", order},
                                                        {"order_number", "#" + std::to_string(100000 + order)},
                                                        {"order_date", "2024-03-01"},
                                                        {"status", "paid"},
                                                        {"channel", "Shopify"},
                                                        {"payment_method", "Shopify Payments"},
                                                        {"customer_name", "Hanako Yamada"},
                                                        {"shipping_income", 800},
                                                        {"discount", 300},
                                                        {"payment_fee", 0},
                                                        {"memo", ""},
                                                        {"created_at", stamp},
                                                        {"updated_at", stamp}});
        for (int line = 0; line < 2; ++line)
            lines += (lines.empty() ? "" : ",\n") + backupRow({{"id", order * 2 + line},
                                                               {"order_id", order},
                                                               {"product_id", (order * 7 + line) % kProducts + 1},
                                                               {"variant", ""},
                                                               {"quantity", 1},
                                                               {"unit_price", 2400},
                                                               {"created_at", stamp},
                                                               {"updated_at", stamp}});
    }
    // The tables that refer to products and orders come along, empty; the others stay as they are.
    return R"({
  "app": "VELMORA-FINANCE",
  "schemaVersion": 1,
  "exportedAt": ")" +
           stamp + R"(",
  "tables": {
    "products": [
)" + products +
           R"(
    ],
    "product_cost_items": [],
    "production_batches": [],
    "batch_cost_items": [],
    "orders": [
)" + orders +
           R"(
    ],
    "order_items": [
)" + lines +
           R"(
    ],
    "expenses": [],
    "inventory_entries": []
  }
}
)";
}

// A backup document whose one value, of the shape, fills it.
std::optional<std::string> hostileBackup(const std::string& shape, std::size_t bytes) {
    std::string value;
    value.reserve(bytes + 16);
    const std::string filler = shape == "objects" ? "{}," : "1,";
    if (shape == "nested" || shape == "app") {
        value.append(bytes / 2, '[').append(bytes / 2, ']');
    } else if (shape == "string") {
        value = '"' + std::string(bytes, 'x') + '"';
    } else {
        value = "[";
        while (value.size() < bytes) value += filler;
        value += "0]";
    }
    const std::string order = R"({"id": 1, "order_number": "#1", "order_date": "2024-03-01", )";
    const std::string tail = R"(, "order_items": []}})";
    const std::string head = R"({"app": "VELMORA-FINANCE", "tables": {"orders": )";
    if (shape == "nested" || shape == "objects" || shape == "numbers" || shape == "string")
        return head + "[" + order + R"("memo": )" + value + "}]" + tail;
    if (shape == "unknown") return head + "[" + order + R"("extra": )" + value + "}]" + tail;
    if (shape == "rows") return head + value + tail;
    if (shape == "app") return R"({"tables": {"orders": []}, "app": )" + value + "}";
    return std::nullopt;
}

// One record holding one cell of about `bytes` in the column `kind` names.
std::string makeRecord(const std::string& kind, std::size_t bytes) {
    const auto repeated = [bytes](std::string_view piece) {
        std::string text;
        text.reserve(bytes + piece.size());
        while (text.size() < bytes) text += piece;
        return text;
    };
    if (kind == "line") return repeated("abcdefghij");
    const std::string header = "Name,Created at,Lineitem quantity,Lineitem price,Lineitem sku,Customer,Notes\n";
    std::string cells[7] = {"#1001", "2024-03-01 10:15:42 +0900", "1", "2400", "SKU-1", "Hanako Yamada", ""};
    if (kind == "name")
        cells[0] = repeated("#1001abcde");
    else if (kind == "date")
        cells[1] = repeated("created at") + " 2024-03-01";
    else if (kind == "price")
        cells[3] = repeated("9999999999");
    else if (kind == "wideprice")
        cells[3] = repeated("\xEF\xBC\x91");
    else if (kind == "sku")
        cells[4] = repeated("SKU-abcdef");
    else if (kind == "customer")
        cells[5] = repeated("Hanako Yam");
    else if (kind == "other")
        cells[6] = repeated("a note ...");
    else if (kind == "quoted")
        cells[6] = "\"" + repeated("a, \"\"b\"\"\n") + "\"";
    else if (kind == "open")
        cells[6] = "\"" + repeated("a, note \r\n");
    std::string text = header;
    for (const auto& cell : cells) text += cell + ",";
    text.back() = '\n';
    return text;
}

std::string makeFile(const std::string& shape, std::size_t bytes) {
    if (shape == "json") return makeBackup(bytes);
    if (auto hostile = hostileBackup(shape, bytes)) return *hostile;
    if (shape.starts_with("record-")) return makeRecord(shape.substr(7), bytes);
    std::string text;
    text.reserve(bytes + 1024);
    if (shape == "commas") return std::string(bytes, ',');
    if (shape == "short") {  // about 12 million lines of 4 bytes, each left out
        text = "Name,Lineitem quantity\n";
        while (text.size() < bytes) text += "a,0\n";
        return text;
    }
    if (shape == "tiny") {
        text = "Name,Lineitem quantity\n";
        for (int n = 0; text.size() < bytes; ++n) text += std::to_string(n) + ",1\n";
        return text;
    }
    text =
        "\xEF\xBB\xBFName,Email,Financial Status,Paid at,Fulfillment Status,Fulfilled at,Accepts Marketing,"
        "Currency,Subtotal,Shipping,Taxes,Total,Discount Code,Discount Amount,Shipping Method,Created at,"
        "Lineitem quantity,Lineitem name,Lineitem price,Lineitem compare at price,Lineitem sku,"
        "Lineitem requires shipping,Lineitem taxable,Lineitem fulfillment status,Billing Name\r\n";
    for (int order = 0; text.size() < bytes; ++order)
        for (int line = 0; line < 2; ++line) text += exportRow(order, line);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <browser|desktop> <shape> [MB] [norefresh]\n", argv[0]);
        return 2;
    }
    fixHeapThresholds();  // as both programs do
    const std::string host = argv[1], shape = argv[2];
    const std::size_t megabytes = argc > 3 ? std::stoul(argv[3]) : 49;
    const bool restore = shape == "json" || hostileBackup(shape, 0);
    const std::string path = restore ? "/mock/in/backup.json" : "/mock/in/orders.csv";

    ByteBudget budget(256u << 20);
    const fs::path folder = fs::temp_directory_path() / ("velmora-import-bench-" + std::to_string(::getpid()));
    std::unique_ptr<shell::DatabaseService> databases;
    std::unique_ptr<shell::ServiceDatabase> service;
    platform::MemoryPlatform platform("/nonexistent", {}, host == "browser" ? &budget : nullptr);
    std::unique_ptr<api::Core> core;
    if (host == "browser") {
        core = std::make_unique<api::Core>(
            platform, db::browserDbOpener(), [](std::string_view, json) {}, &budget);
    } else {
        databases = std::make_unique<shell::DatabaseService>(folder, shell::registeredMigrations());
        service = std::make_unique<shell::ServiceDatabase>(*databases);
        core = std::make_unique<api::Core>(platform, db::serviceDbOpener(*service), [](std::string_view, json) {});
    }
    core->store().refresh();  // opens the database; the program's store is loaded before any import
    {
        const std::string text = makeFile(shape, megabytes << 20);
        platform.writeBinaryFile(path, platform::Bytes(text.begin(), text.end()));
    }
    const std::size_t size = platform.statFile(path).size;
    // Making the file leaves tens of MB freed but resident in the heap, which the measured work
    // would reuse unseen: they go back before the idle figure is taken.
    malloc_trim(0);
    resetPeak();
    const long idle = statusKb("VmRSS");
    std::string outcome;
    try {
        if (restore) {
            if (argc > 4 && std::string(argv[4]) == "norefresh")
                core->backups().restoreJsonBackup(
                    platform::TextFile(platform.readBinaryFile(path, size)).writableText());
            else
                (*core->commands().find("backup.restoreJsonFile"))(json{{"path", path}});
            outcome = "restored, next order number " +
                      (*core->commands().find("repository.nextOrderNumber"))(json::object()).dump();
        } else {
            const json answer = (*core->commands().find("import.shopifyFile"))(json{{"path", path}});
            outcome = "orders " + answer.value("orders", json(0)).dump() + ", lines " + answer["lines"].dump();
        }
    } catch (const std::exception& error) {
        outcome = std::string("refused: ") + error.what();
    }
    const long peak = statusKb("VmHWM");
    const long after = statusKb("VmRSS");
    std::printf("%s %s: file %.1f MB, peak above idle %.1f MB = %.2f x the file (%s)\n", host.c_str(), shape.c_str(),
                double(size) / (1 << 20), double(peak - idle) / 1024, double(peak - idle) * 1024 / double(size),
                outcome.c_str());
    // What stays: the written rows' pages where the database lives in memory, and freed memory
    // the allocator keeps.
    std::printf("  still held afterwards %.1f MB\n", double(after - idle) / 1024);
    // The import brings into the data store what it wrote, the restore reads everything again;
    // a full refresh of the store measured alone, for comparison.
    platform.removeFile(path);
    resetPeak();
    const long loaded = statusKb("VmRSS");
    core->store().refresh();
    std::printf("  a full refresh of the data store after it: peak above its start %.1f MB\n",
                double(statusKb("VmHWM") - loaded) / 1024);
    core.reset();
    fs::remove_all(folder);
    return 0;
}
