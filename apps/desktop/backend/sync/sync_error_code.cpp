#include "sync/sync_error_code.hpp"

#include <string>

namespace vx::app {

AppError sync_error_code(vx::sync::SyncError error) {
  // An internal kind becomes the Validation code "internal", which the reply
  // answers with a reference like any internal failure.
  return AppError(vx::sync::to_db_error(error));
}

AppError sync_error_to_app_error(vx::sync::SyncError error) {
  if (const vx::db::DbError* db = error.db_error()) return AppError(*db);
  // "internal" as a code of its own is answered with a reference as well.
  return AppError::code(std::string(error.code_text()));
}

}  // namespace vx::app
