#include "vx/sync/quarantine.hpp"

#include <string>

namespace vx::sync {

namespace {

using vx::db::DbResult;

DbResult<std::optional<std::string>> read_kv(vx::db::Db& db, const char* key) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->prepare("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(vx::db::db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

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

DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db) {
  auto text = read_kv(db, kBatchQuarantineKey);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::vector<QuarantinedBatch>{};
  return parse_batch_quarantine(**text);
}

DbResult<void> save_batch_quarantine(vx::db::Db& db, const std::vector<QuarantinedBatch>& list) {
  return put_kv(db, kBatchQuarantineKey, batch_quarantine_text(list));
}

DbResult<std::optional<OwnQuarantine>> load_own_quarantine(vx::db::Db& db) {
  auto text = read_kv(db, kOwnQuarantineKey);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<OwnQuarantine>{};
  return parse_own_quarantine(**text);
}

DbResult<void> store_own_quarantine(vx::db::Db& db, const std::optional<OwnQuarantine>& record) {
  if (!record) return delete_kv(db, kOwnQuarantineKey);
  return put_kv(db, kOwnQuarantineKey, own_quarantine_text(*record));
}

}  // namespace vx::sync
