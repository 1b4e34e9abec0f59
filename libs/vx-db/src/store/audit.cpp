/*
 * Records an operation as one audit_log row, written in a transaction of its own.
 */
#include "vx/db/store/audit.hpp"

#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

DbResult<void> audit_operation(Db& db, const Actor& actor, std::string_view table_label, std::string_view op,
                               std::string_view field, const nlohmann::json& value) {
  return with_write_tx(db, actor, [&](WriteTx& tx) -> DbResult<void> {
    // The entry names no existing row, so row_id gets a fresh id. Invalid UTF-8 in the value is
    // replaced, where dump would otherwise throw.
    ColumnValues cols{
        {"tbl", std::string(table_label)},
        {"row_id", vx::core::new_uuid7_text()},
        {"op", std::string(op)},
        {"field", std::string(field)},
        {"new_value", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)},
        {"source", std::string(write_source_text(actor.source))},
    };
    return insert_row(tx, "audit_log", vx::core::new_uuid7_text(), cols);
  });
}

}  // namespace vx::db
