#include "core/backup/json_backup_writer.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/backup/backup_files.h"

namespace velmora::backup {

namespace {

using nlohmann::ordered_json;

constexpr auto kReplace = ordered_json::error_handler_t::replace;

// A text as a JSON string, as the dump writes it.
std::string jsonString(std::string_view text) { return ordered_json(std::string(text)).dump(-1, ' ', false, kReplace); }

// The pieces handed on: large enough that a write costs little, small beside any large file.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;

// The document's text as it grows, handed on piece by piece. Values go through nlohmann's own
// serializer, so that numbers and texts read exactly as in a dump of the whole document.
class DocumentText {
public:
    explicit DocumentText(const platform::ByteSink& write)
        : write_(write), serializer_(nlohmann::detail::output_adapter<char>(text_), ' ', kReplace) {
        text_.reserve(kPieceBytes + kPieceBytes / 4);
    }

    void raw(std::string_view text) { text_ += text; }

    void cell(const db::Cell& cell) {
        switch (cell.kind) {
            case db::Cell::Kind::Integer:
                return serializer_.dump(ordered_json(cell.integer), false, false, 0);
            case db::Cell::Kind::Real:
                return serializer_.dump(ordered_json(cell.real), false, false, 0);
            case db::Cell::Kind::Text:
                // One text value, its room kept from row to row.
                textValue_.get_ref<std::string&>().assign(cell.text);
                return serializer_.dump(textValue_, false, false, 0);
            case db::Cell::Kind::Null:
            case db::Cell::Kind::Other:
                break;
        }
        raw("null");
    }

    // Hands on what has gathered once it makes a piece; `all` hands on the rest as well.
    void handOn(bool all = false) {
        if (text_.empty() || (!all && text_.size() < kPieceBytes)) return;
        write_(text_);
        text_.clear();
    }

private:
    const platform::ByteSink& write_;
    std::string text_;
    ordered_json textValue_ = std::string();
    nlohmann::detail::serializer<ordered_json> serializer_;
};

}  // namespace

void writeJsonBackup(const BackupSchema& schema, const RowQuery& rows, const std::string& exportedAt,
                     const platform::ByteSink& write) {
    DocumentText out(write);
    out.raw("{\n  \"app\": \"VELMORA-FINANCE\",\n  \"schemaVersion\": 1,\n  \"exportedAt\": ");
    out.raw(jsonString(exportedAt));
    out.raw(",\n  \"tables\": {");
    bool firstTable = true;
    for (const std::string_view table : BACKUP_TABLES) {
        out.raw(firstTable ? "\n    " : ",\n    ");
        firstTable = false;
        out.raw(jsonString(table));
        out.raw(": [");
        const auto& columns = schema.columns.at(std::string(table));
        // What goes before each value of a row: its member's name on a line of its own.
        std::vector<std::string> names;
        for (std::size_t k = 0; k < columns.size(); ++k)
            names.push_back((k == 0 ? "\n        " : ",\n        ") + jsonString(columns[k].name) + ": ");
        bool firstRow = true;
        // The names are our own tables', plain words that need no quoting.
        rows("SELECT * FROM " + std::string(table), [&](const db::ResultRow& row) {
            out.raw(firstRow ? "\n      {" : ",\n      {");
            firstRow = false;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                out.raw(names[k]);
                out.cell(row[columns[k].name.c_str()]);
            }
            out.raw(columns.empty() ? "}" : "\n      }");
            out.handOn();
        });
        out.raw(firstRow ? "]" : "\n    ]");
    }
    out.raw("\n  }\n}");
    out.handOn(true);
}

}  // namespace velmora::backup
