#pragma once
// The save of the fourteen organisation settings. Each setting is one
// `org_settings` row whose id every device of the clinic derives alike from
// the organisation id and the key; a save writes only the rows whose stored
// text changes. Runs on the caller's write transaction.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Writes one setting row, whose id derives from the transaction's
// organisation id and `key`: updates the row when it exists (a soft-deleted
// row fails with not_found and stays deleted), else inserts it. `value` is
// JSON text, or none for SQL NULL. A non-UUID organisation id is not_found.
DbResult<void> org_setting_set(WriteTx& tx, std::string_view key, std::optional<std::string> value);

// The value of the first live row of `key` on the caller's locked
// connection, unparsed; none when there is no live row or its value is NULL.
DbResult<std::optional<std::string>> org_setting_get(Connection& conn, std::string_view key);

// Validates (first failing code, nothing written) and writes every setting:
// inserts a missing row, updates a changed value, leaves an equal one alone.
DbResult<void> save_org_settings(WriteTx& tx, const OrgSettings& settings);

}  // namespace vx::db
