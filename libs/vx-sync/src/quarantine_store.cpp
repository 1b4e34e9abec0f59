/*
 * Writes the quarantine records to app_kv as JSON text under one key each. The save functions turn
 * a record into text first and then replace or delete the whole row, so there are no partial
 * updates of a list.
 */
#include "vx/sync/quarantine_store.hpp"

#include <nlohmann/json.hpp>

namespace vx::sync {

namespace {

using vx::db::DbResult;

// Inserts the key or overwrites its value in one statement, so callers need not know whether the
// row exists.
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

// Deleting a key that has no row succeeds, so clearing twice is harmless.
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

std::string batch_quarantine_text(const std::vector<QuarantinedBatch>& list) {
  // Starting from an array makes an empty list dump as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const QuarantinedBatch& q : list) {
    nlohmann::ordered_json item;
    item["batchId"] = q.batch_id;
    item["origin"] = q.origin;
    item["fromSeq"] = q.from_seq;
    item["toSeq"] = q.to_seq;
    item["aheadMs"] = q.ahead_ms;
    item["firstSeen"] = q.first_seen;
    out.push_back(std::move(item));
  }
  // Ids come from the relay and may hold any bytes; they never fail the write.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string own_quarantine_text(const OwnQuarantine& record) {
  nlohmann::ordered_json out;
  out["at"] = record.at;
  out["aheadMs"] = record.ahead_ms;
  return out.dump();
}

// The list given replaces the stored one, so callers pass every entry they want kept. An empty
// list is stored as [], and its row remains.
DbResult<void> save_batch_quarantine(vx::db::Db& db, const std::vector<QuarantinedBatch>& list) {
  return put_kv(db, kBatchQuarantineKey, batch_quarantine_text(list));
}

// An empty optional means there is no quarantine now and removes the row.
DbResult<void> store_own_quarantine(vx::db::Db& db, const std::optional<OwnQuarantine>& record) {
  if (!record) return delete_kv(db, kOwnQuarantineKey);
  return put_kv(db, kOwnQuarantineKey, own_quarantine_text(*record));
}

}  // namespace vx::sync
