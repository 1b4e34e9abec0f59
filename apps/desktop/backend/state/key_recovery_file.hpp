#pragma once
// Keeping the database-key recovery file (db/dental.db.recovery) in step
// with the store: it is rewritten from the raw database key the application
// state holds whenever the organisation's wrapped key may have changed.
// Safe from any number of threads: writes are serialised by the state's key
// mutex, which is held for the whole write.

#include <expected>

#include "state/app_state.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

// Rewrites the recovery file while the store is open and its key is held;
// does nothing otherwise. Fails with the write's database error.
std::expected<void, vx::db::DbError> refresh_key_recovery_file(AppState& state);

}  // namespace vx::app
