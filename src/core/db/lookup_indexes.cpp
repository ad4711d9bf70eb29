/*
 * Keeps one fixed list of index statements and runs each in turn on a connection; IF NOT EXISTS
 * lets every open repeat them harmlessly.
 */
#include "core/db/lookup_indexes.h"

namespace velmora::db {

const std::vector<std::string>& lookupIndexStatements() {
    static const std::vector<std::string> statements{
        "CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id)",
        "CREATE INDEX IF NOT EXISTS idx_product_cost_items_product ON product_cost_items(product_id)",
        "CREATE INDEX IF NOT EXISTS idx_batch_cost_items_batch ON batch_cost_items(batch_id)",
        "CREATE INDEX IF NOT EXISTS idx_sync_outbox_entity ON sync_outbox(entity_table, entity_id)",
    };
    return statements;
}

void ensureLookupIndexes(DbConnection& connection) {
    // A failing statement throws, leaving the later indexes uncreated.
    for (const auto& sql : lookupIndexStatements()) connection.execute(sql, {});
}

}  // namespace velmora::db
