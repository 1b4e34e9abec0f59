#pragma once
// Opening a store whose key file no longer unseals, from the recovery file
// beside it, with the recovery code or the organisation key released from
// escrow: only while the key store asks for it (Forbidden "database is
// already open" otherwise), the key sealed to this computer again and the
// program brought to where a normal start leaves it. The key files stay as
// they were on any failure. Blocking; call it on the blocking pool.

#include <expected>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "vx/db/store/recovery_file.hpp"

namespace vx::app {

std::expected<void, AppError> open_db_with_released_key(AppState& state, const vx::db::RecoverySecret& secret);

}  // namespace vx::app
