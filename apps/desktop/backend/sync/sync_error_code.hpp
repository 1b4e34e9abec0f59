#pragma once
// The command error of failed sync work: the database error as it is, every
// other kind as its bare code. What a kind carries (a network text, a path,
// milliseconds) stays behind, so it reaches neither the reply nor the log.

#include "app/app_error.hpp"
#include "vx/sync/wire.hpp"

namespace vx::app {

AppError sync_error_code(vx::sync::SyncError error);

}  // namespace vx::app
