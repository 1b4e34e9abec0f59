#pragma once
// Whole-operation audit entries: one audit_log row, in a write transaction of
// its own, for an operation that changes no row (a backup, a restore, an export).
// Thread-safe as with_write_tx is.

#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Writes the audit row {tbl, a fresh row id, op, field, new_value as compact JSON, source}.
DbResult<void> audit_operation(Db& db, const Actor& actor, std::string_view table_label, std::string_view op,
                               std::string_view field, const nlohmann::json& value);

}  // namespace vx::db
