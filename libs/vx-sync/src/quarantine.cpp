/*
 * Loads the two quarantine records from app_kv: database errors are passed on, a missing key gives
 * an empty result, and stored text goes to parsers that also answer damaged text with an empty
 * result.
 */
#include "vx/sync/quarantine.hpp"

#include <string>

#include "vx/db/store/app_kv.hpp"

namespace vx::sync {

vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db) {
  auto text = vx::db::app_kv_get(db, kBatchQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::vector<QuarantinedBatch>{};
  return parse_batch_quarantine(**text);
}

vx::db::DbResult<std::optional<OwnQuarantine>> load_own_clock_quarantine(vx::db::Db& db) {
  auto text = vx::db::app_kv_get(db, kOwnQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<OwnQuarantine>{};
  return parse_own_quarantine(**text);
}

}  // namespace vx::sync
