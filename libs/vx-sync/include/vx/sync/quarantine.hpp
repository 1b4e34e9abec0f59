#pragma once
// What the device-local settings hold about batches held back: the batches of
// other devices whose clocks ran more than a day ahead ("sync.quarantine"),
// and the record that this device's own batches were held back by the relay
// ("sync.own_quarantine"). Read here on the reading connection; a missing or
// unreadable value reads as none, never as an error. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/sync/quarantine_text.hpp"

namespace vx::sync {

vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db);
vx::db::DbResult<std::optional<OwnQuarantine>> load_own_clock_quarantine(vx::db::Db& db);

}  // namespace vx::sync
