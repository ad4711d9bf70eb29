/*
 * Checks that the streaming JSON backup writer produces exactly the bytes of a whole
 * nlohmann::ordered_json tree dumped at once. Both run over an in-memory database that each test
 * fills. treeDocument is the reference: it reads every backup table with SELECT *, puts each row's
 * keys in the schema's column order, and dumps the tree. streamedDocument runs writeJsonBackup
 * over a row visitor and can record the size of each piece it is handed. The first test can
 * therefore also show that the document never arrived whole.
 */
#include "core/backup/json_backup_writer.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "core/backup/backup_files.h"
#include "core/db/database.h"
#include "core/platform/memory_platform.h"

using namespace velmora;
using namespace velmora::backup;
using nlohmann::ordered_json;

namespace {

// Both documents are given this same stamp, so it can never be the difference between them.
constexpr const char* kExportedAt = "2025-01-01T00:00:00.000Z";

// Browser mode's database, filled by the test.
class JsonBackupWriterTest : public ::testing::Test {
protected:
    JsonBackupWriterTest() : platform_("/nonexistent", {}), database_(db::browserDbOpener(), platform_) {}

    // Adapts the database's select to the SchemaQuery shape that readBackupSchema takes.
    SchemaQuery select() {
        return [this](const std::string& sql, const db::Params& params) { return database_.select(sql, params); };
    }

    // The document as the backup used to be made: the whole tree of rows, then one dump of it.
    std::string treeDocument() {
        const BackupSchema schema = readBackupSchema(select());
        ordered_json tables = ordered_json::object();
        for (const std::string_view table : BACKUP_TABLES) {
            ordered_json rows = ordered_json::array();
            for (const auto& row : database_.select("SELECT * FROM " + std::string(table))) {
                ordered_json ordered = ordered_json::object();
                // Keys are added in the schema's column order, not the order SELECT * returns
                // them. ordered_json keeps insertion order, so the dump shows them exactly this
                // way.
                for (const auto& column : schema.columns.at(std::string(table)))
                    ordered[column.name] = ordered_json(row.at(column.name));
                rows.push_back(std::move(ordered));
            }
            tables[std::string(table)] = std::move(rows);
        }
        // dump(2, ' ', false, replace) means two-space indent and UTF-8 written as is rather than
        // escaped. Ill-formed UTF-8 is replaced rather than made to throw. The streamed writer has
        // to match all three choices.
        return ordered_json{{"app", "VELMORA-FINANCE"},
                            {"schemaVersion", 1},
                            {"exportedAt", kExportedAt},
                            {"tables", std::move(tables)}}
            .dump(2, ' ', false, ordered_json::error_handler_t::replace);
    }

    // The document as written now, with the pieces it came in.
    std::string streamedDocument(std::vector<std::size_t>* pieces = nullptr) {
        std::string text;
        // Rows reach the writer one at a time through a visitor, rather than as a result held
        // whole in memory.
        const RowQuery rows = [this](const std::string& sql, const db::RowVisitor& visit) {
            database_.selectRows(sql, {}, visit);
        };
        writeJsonBackup(readBackupSchema(select()), rows, kExportedAt, [&](std::string_view piece) {
            if (pieces) pieces->push_back(piece.size());
            text += piece;
        });
        return text;
    }

    void insert(const std::string& sql, const db::Params& params) { database_.exec(sql, params); }

    platform::MemoryPlatform platform_;
    db::Database database_;
};

// Values as the user or another program may have left them: every kind of text JSON must escape
// or repair, the largest integers, reals (one with no fraction), nulls where the schema allows them.
TEST_F(JsonBackupWriterTest, TheStreamedDocumentIsTheDumpOfTheWholeTreeByteForByte) {
    const std::vector<std::string> texts = {
        "",
        "商品 Tシャツ 🎁 (four bytes)",
        "quote \" backslash \\ slash / apostrophe '",
        std::string("nul \0 start of heading \x01 unit separator \x1F delete \x7F", 54),
        "line\nfeed\r\ntab\tbackspace\bform feed\f",
        "ill-formed \xC3 lone lead, \xFF stray byte, \xED\xA0\x80 encoded surrogate, cut \xE3\x81",
        "looks like a number: 12345678901234567890",
        "\xEF\xBF\xBE\xEF\xBF\xBF noncharacters",
    };
    // Product k takes text k as its name and text k+1 as its memo, wrapping at the end, so every
    // text lands in both columns. Odd k leave sale_start_date null.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        insert("INSERT INTO products (name, memo, price, sale_start_date) VALUES (?, ?, ?, ?)",
               {texts[k], texts[(k + 1) % texts.size()], std::int64_t(k * 1000),
                k % 2 ? db::SqlValue(nullptr) : db::SqlValue("2025-01-0" + std::to_string(k + 1))});
    }
    const db::SqlValue figures[] = {std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min(),
                                    std::int64_t(0),
                                    0.1,
                                    1e300,
                                    -2.5e-300,
                                    3.0,
                                    -0.0,
                                    123456.789};
    int number = 0;
    // number is incremented before use, so customers take texts 1 to 7, then 0, then 1 again, and
    // each figure lands in discount.
    for (const auto& figure : figures) {
        insert("INSERT INTO orders (order_number, order_date, customer_name, discount, memo) VALUES (?, ?, ?, ?, ?)",
               {"#" + std::to_string(++number), "2025-02-01", texts[number % texts.size()], figure, texts[1]});
    }
    insert("INSERT INTO draws (draw_date, amount) VALUES (?, ?)", {"2025-03-01", std::int64_t(50000)});
    // More rows than one piece holds, so that rows fall across pieces.
    for (int k = 0; k < 6000; ++k) {
        insert("INSERT INTO expenses (expense_date, amount, payee, memo) VALUES (?, ?, ?, ?)",
               {"2025-04-01", std::int64_t(k), "支払先 " + std::to_string(k), std::string(200, char('a' + k % 26))});
    }

    std::vector<std::size_t> pieces;
    const std::string streamed = streamedDocument(&pieces);
    const std::string tree = treeDocument();
    ASSERT_EQ(streamed.size(), tree.size());
    EXPECT_TRUE(streamed == tree) << "first difference at byte "
                                  << std::mismatch(streamed.begin(), streamed.end(), tree.begin()).first -
                                         streamed.begin();
    // Never held whole: the document came in pieces far smaller than itself.
    EXPECT_GT(pieces.size(), 1u);
    // A largest piece under half the document shows the writer never handed the document over in
    // one call.
    EXPECT_LT(*std::max_element(pieces.begin(), pieces.end()), streamed.size() / 2);
}

// With no rows, every table must come out as the same empty array the tree dump writes.
TEST_F(JsonBackupWriterTest, ADatabaseWithEmptyTablesWritesTheSameDocument) {
    EXPECT_EQ(streamedDocument(), treeDocument());
}

}  // namespace
