#pragma once
// When this device last synced through the cloud, kept across starts in the
// device-local app_kv row "sync.last_success" (Unix ms of the run's start, a
// JSON integer): the sync screen shows it after a restart instead of "not
// synced yet". Thread-safe: the write takes the writing connection for its
// one statement, the reads go through the reading connection.

#include <cstdint>
#include <optional>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

inline constexpr const char* kLastSyncSuccessKey = "sync.last_success";

// Stores `at_ms` under "sync.last_success"; the statement's database error.
vx::db::DbResult<void> save_last_sync_success(vx::db::Db& db, std::int64_t at_ms);

// The stored time; without one (a store from before it was kept, or a value
// that is not an integer) the finish of the latest successful cloud run in
// the run history, which holds only the runs that moved something; none when
// neither has one. Database errors.
vx::db::DbResult<std::optional<std::int64_t>> load_last_sync_success(vx::db::Db& db);

}  // namespace vx::app
