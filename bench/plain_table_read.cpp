// The plain read the desktop's start is weighed against: every row and every column of the named
// tables read once through the sqlite3 interface, in each table's own order, the texts copied out
// as a loader would. Prints the median seconds of three reads of them all.
//
//   plain_table_read <database file> <table>...

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads every column of every row of the table once; returns a figure made of what was read, so
// that no read can be left out.
std::int64_t readTable(sqlite3* db, const std::string& table) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    std::int64_t figure = 0;
    const int columns = sqlite3_column_count(statement);
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    figure += sqlite3_column_int64(statement, column);
                    break;
                case SQLITE_FLOAT:
                    figure += static_cast<std::int64_t>(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_NULL:
                    break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    const std::string copy(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                    figure += static_cast<std::int64_t>(copy.size());
                }
            }
        }
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: plain_table_read <database file> <table>...\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return 1;
    }
    std::vector<double> seconds;
    std::int64_t figure = 0;
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        for (int table = 2; table < argc; ++table) figure += readTable(db, argv[table]);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    sqlite3_close(db);
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.3f\n", seconds[1]);
    std::fprintf(stderr, "figure %lld\n", static_cast<long long>(figure));
    return 0;
}
