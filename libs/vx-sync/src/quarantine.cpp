#include "vx/sync/quarantine.hpp"

#include <string>


namespace vx::sync {

namespace {

vx::db::DbResult<std::optional<std::string>> read_value(vx::db::Db& db, const char* key) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(vx::db::db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
  if (!*row || st->column_storage(0) != vx::db::StorageClass::Text) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

}  // namespace

vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db) {
  auto text = read_value(db, kBatchQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::vector<QuarantinedBatch>{};
  return parse_batch_quarantine(**text);
}

vx::db::DbResult<std::optional<OwnQuarantine>> load_own_clock_quarantine(vx::db::Db& db) {
  auto text = read_value(db, kOwnQuarantineKey);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<OwnQuarantine>{};
  return parse_own_quarantine(**text);
}

}  // namespace vx::sync
