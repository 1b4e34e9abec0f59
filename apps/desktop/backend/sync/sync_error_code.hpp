#pragma once
// The command errors of failed sync work: the database error as it is, every
// other kind as its bare code. What a kind carries (a network text, a path,
// milliseconds) stays behind, so it reaches neither the reply nor the log.

#include "app/app_error.hpp"
#include "vx/sync/wire.hpp"

namespace vx::app {

// The code as a validation failure: the reply's message reads
// "validation failed: " followed by the code.
AppError sync_error_code(vx::sync::SyncError error);

// The code as an error of its own: the reply's message is the code itself.
AppError sync_error_to_app_error(vx::sync::SyncError error);

}  // namespace vx::app
