#include "vx/sync/quarantine_store.hpp"

namespace vx::sync {

namespace {

using vx::db::DbResult;

DbResult<void> put_kv(vx::db::Db& db, const char* key, const std::string& value) {
  vx::db::ConnGuard conn = db.lock_writer();
  auto st = conn->prepare(
      "INSERT INTO app_kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  auto r = st->bind_text(1, key);
  if (r) r = st->bind_text(2, value);
  if (r) r = st->run();
  if (!r) return std::unexpected(vx::db::db_error_from_sqlite(r.error()));
  return {};
}

DbResult<void> delete_kv(vx::db::Db& db, const char* key) {
  vx::db::ConnGuard conn = db.lock_writer();
  auto st = conn->prepare("DELETE FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  auto r = st->bind_text(1, key);
  if (r) r = st->run();
  if (!r) return std::unexpected(vx::db::db_error_from_sqlite(r.error()));
  return {};
}

}  // namespace

DbResult<void> save_batch_quarantine(vx::db::Db& db, const std::vector<QuarantinedBatch>& list) {
  return put_kv(db, kBatchQuarantineKey, batch_quarantine_text(list));
}

DbResult<void> store_own_quarantine(vx::db::Db& db, const std::optional<OwnQuarantine>& record) {
  if (!record) return delete_kv(db, kOwnQuarantineKey);
  return put_kv(db, kOwnQuarantineKey, own_quarantine_text(*record));
}

}  // namespace vx::sync
