#include "core/db/lookup_indexes.h"

namespace velmora::db {

void ensureLookupIndexes(DbConnection& connection) {
    static constexpr const char* kIndexes[] = {
        "CREATE INDEX IF NOT EXISTS idx_order_items_order ON order_items(order_id)",
        "CREATE INDEX IF NOT EXISTS idx_product_cost_items_product ON product_cost_items(product_id)",
        "CREATE INDEX IF NOT EXISTS idx_batch_cost_items_batch ON batch_cost_items(batch_id)",
        "CREATE INDEX IF NOT EXISTS idx_sync_outbox_entity ON sync_outbox(entity_table, entity_id)",
    };
    for (const char* sql : kIndexes) connection.execute(sql, {});
}

}  // namespace velmora::db
