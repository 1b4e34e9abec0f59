/*
 * Stores clinic settings as rows of key and value, with a row id derived from the organisation id
 * and the key. Saving validates the whole settings object first, then writes its rows one by one
 * through org_setting_set, which updates an existing row or inserts a new one. Reading looks up a
 * live row by its key.
 */
#include "vx/db/clinic/org_settings.hpp"

#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

DbResult<bool> row_exists(Connection& conn, const std::string& id) {
  auto st = conn.cached("SELECT 1 FROM org_settings WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  return *row;
}

}  // namespace

DbResult<void> org_setting_set(WriteTx& tx, std::string_view key, std::optional<std::string> value) {
  auto org = vx::core::parse_uuid(tx.org_id);
  if (!org) return std::unexpected(DbError::not_found());
  const std::string id = vx::core::uuid_to_text(vx::core::setting_row_id(*org, key));
  // A soft-deleted row is found here too: the update below then refuses it
  // with not_found instead of inserting a second row under the same id.
  auto exists = row_exists(tx.conn, id);
  if (!exists) return std::unexpected(exists.error());
  // An absent value is stored as NULL and the row is kept; org_setting_get then reports it as
  // absent.
  SqlValue stored = value ? SqlValue(std::move(*value)) : SqlValue(std::monostate{});
  if (*exists) {
    auto r = update_row(tx, "org_settings", id, {{"value", std::move(stored)}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  return insert_row(tx, "org_settings", id, {{"key", std::string(key)}, {"value", std::move(stored)}});
}

DbResult<std::optional<std::string>> org_setting_get(Connection& conn, std::string_view key) {
  auto st = conn.cached("SELECT value FROM org_settings WHERE key = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, key));
  auto row = st->step();
  VX_DB_CHECK(row);
  // A missing row, a soft-deleted one and a NULL value all read as absent, while a stored empty
  // text comes back as empty text.
  if (!*row || st->column_is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(st->column_text(0));
}

DbResult<void> save_org_settings(WriteTx& tx, const OrgSettings& settings) {
  if (auto r = validate_org_settings(settings); !r) return r;
  for (auto& [key, value] : org_settings_rows(settings)) {
    // The first failure stops the loop. Rows already written stay in the caller's transaction, as
    // nothing is undone here.
    if (auto r = org_setting_set(tx, key, std::move(value)); !r) return r;
  }
  return {};
}

}  // namespace vx::db
