#pragma once
// Writing the device-local clock-ahead records that quarantine.hpp reads:
// the list of held-back batches, rebuilt by every successful pull, and this
// device's own lead as the relay last measured it. Plain statements on the
// writing connection, outside any write transaction; thread-safe.

#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/sync/quarantine.hpp"

namespace vx::sync {

vx::db::DbResult<void> save_batch_quarantine(vx::db::Db& db, const std::vector<QuarantinedBatch>& list);
// Writes the record, or deletes the stored one when given none.
vx::db::DbResult<void> store_own_quarantine(vx::db::Db& db, const std::optional<OwnQuarantine>& record);

}  // namespace vx::sync
