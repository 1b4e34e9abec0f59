#include "sync/sync_error_code.hpp"

namespace vx::app {

AppError sync_error_code(vx::sync::SyncError error) {
  // An internal kind becomes the Validation code "internal", which the reply
  // answers with a reference like any internal failure.
  return AppError(vx::sync::to_db_error(error));
}

}  // namespace vx::app
