#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/column_read.hpp"

#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using Key = std::optional<std::vector<std::uint8_t>>;

SqlValue key_value(const Key& key) {
  if (!key) return SqlValue{};
  return SqlValue{*key};
}

// The first row's key column; `found` tells whether there was a row.
DbResult<Key> read_key(Statement& st, bool& found) {
  auto row = st.step();
  VX_DB_CHECK(row);
  found = *row;
  if (!found || st.column_is_null(0)) return Key{};
  return Key{st.column_blob(0)};
}

using column_read::optional_text_unchecked;

}  // namespace

DbResult<bool> register_local_device(Db& db, std::string_view name, std::string_view app_version) {
  if (!db_org_id(db)) return false;
  const std::string device_id = db.device_id();

  Key local_key;
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT device_pubkey FROM local_device");
    VX_DB_CHECK(st);
    bool found = false;
    auto key = read_key(*st, found);
    if (!key) return std::unexpected(key.error());
    if (!found) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, "no local_device row"}));
    local_key = std::move(*key);
  }
  bool has_row = false;
  Key stored_key;
  {
    auto conn = db.lock_reader();
    // No deleted_at condition: a soft-deleted own row is neither restored nor
    // inserted again.
    auto st = conn->prepare("SELECT device_pubkey FROM devices WHERE id = ?1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, device_id));
    auto key = read_key(*st, has_row);
    if (!key) return std::unexpected(key.error());
    stored_key = std::move(*key);
  }

  const Actor system{std::nullopt, WriteSource::System};
  if (!has_row) {
    auto r = with_write_tx(db, system, [&](WriteTx& tx) {
      return insert_row(tx, "devices", device_id,
                        {
                            {"name", std::string(name)},
                            {"status", std::string("active")},
                            {"device_pubkey", key_value(local_key)},
                            {"app_version", std::string(app_version)},
                            {"last_seen_at", tx.now_ms},
                        });
    });
    if (!r) return std::unexpected(r.error());
    return true;
  }
  if (stored_key == local_key) return false;
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    auto u = update_row(tx, "devices", device_id, {{"device_pubkey", key_value(local_key)}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return true;
}

DbResult<bool> note_local_device_seen(Db& db, std::string_view app_version) {
  if (!db_org_id(db)) return false;
  const std::string device_id = db.device_id();
  std::optional<std::int64_t> last_seen;
  std::optional<std::string> stored_version;
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT last_seen_at, app_version FROM devices WHERE id = ?1 AND deleted_at IS NULL");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, device_id));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return false;
    if (!st->column_is_null(0)) last_seen = st->column_int64(0);
    stored_version = optional_text_unchecked(*st, 1);
  }
  const std::int64_t now = db_now_ms(db);
  const bool recent = last_seen && *last_seen <= now && now - *last_seen < kDeviceSeenIntervalMs;
  if (recent && stored_version == app_version) return false;
  const Actor system{std::nullopt, WriteSource::System};
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    auto u = update_row(tx, "devices", device_id,
                        {{"last_seen_at", tx.now_ms}, {"app_version", std::string(app_version)}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return true;
}

DbResult<std::size_t> mark_devices_revoked(Db& db, const std::vector<std::string>& device_ids) {
  std::vector<std::string> due;
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT 1 FROM devices WHERE id = ?1 AND deleted_at IS NULL AND status <> ?2");
    VX_DB_CHECK(st);
    for (const std::string& id : device_ids) {
      st->reset();
      VX_DB_TRY(st->bind_text(1, id));
      VX_DB_TRY(st->bind_text(2, kDeviceRevoked));
      auto row = st->step();
      VX_DB_CHECK(row);
      if (*row) due.push_back(id);
    }
  }
  // Most runs find nothing to change: no transaction then.
  if (due.empty()) return std::size_t{0};
  std::size_t changed = 0;
  const Actor system{std::nullopt, WriteSource::System};
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    changed = 0;
    for (const std::string& id : due) {
      auto u = update_row(tx, "devices", id, {{"status", std::string(kDeviceRevoked)}});
      // A row deleted since it was read has nothing left to mark.
      if (!u && u.error().is(DbErrorKind::NotFound)) continue;
      if (!u) return std::unexpected(u.error());
      if (*u) ++changed;
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return changed;
}

DbResult<std::vector<DeviceRow>> list_devices(Db& db) {
  const std::string device_id = db.device_id();
  auto conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT id, name, status, last_seen_at, app_version, created_at FROM devices WHERE deleted_at IS NULL "
      "ORDER BY created_at");
  VX_DB_CHECK(st);
  std::vector<DeviceRow> rows;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) break;
    if (st->column_is_null(0) || st->column_is_null(2))
      return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, "device id or status is NULL"}));
    DeviceRow d;
    d.id = st->column_text(0);
    d.name = optional_text_unchecked(*st, 1);
    d.status = st->column_text(2);
    if (!st->column_is_null(3)) d.last_seen_at = st->column_int64(3);
    d.app_version = optional_text_unchecked(*st, 4);
    d.is_this_device = d.id == device_id;
    d.joined_at = st->column_int64(5);
    rows.push_back(std::move(d));
  }
  return rows;
}

DbResult<std::int64_t> local_device_installed_at(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT installed_at FROM local_device");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) {
    SqliteError none;
    none.kind = SqliteError::Kind::NoRow;
    return std::unexpected(DbError(std::move(none)));
  }
  return st->column_int64(0);
}

std::optional<std::string> local_device_name(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT name FROM devices WHERE id = ?1");
  if (!st || !st->bind_text(1, db.device_id())) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->column_storage(0) != StorageClass::Text) return std::nullopt;
  return st->column_text(0);
}

}  // namespace vx::db
