/*
 * Stores small text values by key in the app_kv table, with boolean and recovery-generation
 * helpers on top. The reads and the set and save helpers lock a connection themselves, while
 * upsert and delete use the one passed in, so a caller can join them with other writes in its own
 * transaction.
 */
#include "vx/db/store/app_kv.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace vx::db {

// A missing key and a value not stored as text both give an empty optional, not an error.
DbResult<std::optional<std::string>> app_kv_get(Db& db, std::string_view key) {
  auto conn = db.lock_reader();
  auto st = conn->cached("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  std::optional<std::string> value;
  if (*row && st->column_storage(0) == StorageClass::Text) value = st->column_text(0);
  return value;
}

DbResult<void> app_kv_upsert(Connection& conn, std::string_view key, std::string_view value) {
  auto st = conn.cached(
      "INSERT INTO app_kv (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  // b carries the first failure forward: each later step runs only if those before it succeeded.
  SqliteResult<void> b = st->bind_text(1, key);
  if (b) b = st->bind_text(2, value);
  if (b) b = st->run();
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  return {};
}

DbResult<void> app_kv_delete(Connection& conn, std::string_view key) {
  auto st = conn.cached("DELETE FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, key);
  if (b) b = st->run();
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  return {};
}

DbResult<bool> app_kv_get_bool(Db& db, std::string_view key) {
  auto stored = app_kv_get(db, key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return false;
  // Parsing without exceptions turns malformed text into a discarded value, which is no boolean;
  // so a stored 1 or broken JSON reads as false, like a missing key.
  const auto value = nlohmann::json::parse(**stored, nullptr, false);
  return value.is_boolean() && value.get<bool>();
}

DbResult<void> app_kv_set_bool(Db& db, std::string_view key, bool value) {
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, key, value ? "true" : "false");
}

DbResult<void> save_recovery_gen(Db& db, std::int64_t generation) {
  const std::string text = std::to_string(generation);
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, kRecoveryGenKey, text);
}

}  // namespace vx::db
