#pragma once
// Device-local records of clocks running ahead, kept in app_kv: the batches of
// other devices held back because they were made more than a day ahead of
// this computer's time, and this device's own lead as the relay last measured
// it. Reads take the reading connection, writes the writing one, each for one
// statement, outside any write transaction; thread-safe.

#include <optional>
#include <vector>

#include "vx/db/db.hpp"
#include "vx/db/error.hpp"
#include "vx/sync/quarantine_text.hpp"

namespace vx::sync {

// An empty list when nothing or an unreadable text is stored.
vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db);
vx::db::DbResult<void> save_batch_quarantine(vx::db::Db& db, const std::vector<QuarantinedBatch>& list);

// None when nothing or an unreadable text is stored.
vx::db::DbResult<std::optional<OwnQuarantine>> load_own_quarantine(vx::db::Db& db);
// Writes the record, or deletes the stored one when given none.
vx::db::DbResult<void> store_own_quarantine(vx::db::Db& db, const std::optional<OwnQuarantine>& record);

}  // namespace vx::sync
