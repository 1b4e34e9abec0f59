/*
 * Keeps this computer's row in the devices table up to date, marks other devices as revoked or
 * discarded, and lists them. It also handles the note in app_kv that tells which device this
 * database belonged to before a restore. The functions that keep rows up to date first read under
 * a reader lock, decide whether anything would change, and open a write transaction just for a
 * real change. Those writes are made as the system, with no user. Their result tells whether, or
 * how many, rows changed.
 */
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/column_read.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/sqlite_err.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

namespace {

using Key = std::optional<std::vector<std::uint8_t>>;

// A missing key is written as NULL and read_key turns NULL back into an empty Key, so a key
// survives the round trip and can be compared.
SqlValue key_value(const Key& key) {
  if (!key) return SqlValue{};
  return SqlValue{*key};
}

// The first row's key column; `found` tells whether there was a row.
DbResult<Key> read_key(Statement& st, bool& found) {
  auto row = st.step();
  VX_DB_CHECK(row);
  found = *row;
  // No row and a NULL key both return an empty Key; a caller that must tell them apart has to look
  // at found.
  if (!found || st.column_is_null(0)) return Key{};
  return Key{st.column_blob(0)};
}

using column_read::optional_text_unchecked;

// Meant for values the caller can do without: a failed prepare, bind or step, a missing row and a
// value that is not text all give nullopt. The SQL must take one parameter and have the wanted
// text in its first column.
std::optional<std::string> text_of_row(Db& db, std::string_view sql, std::string_view arg) {
  auto conn = db.lock_reader();
  auto st = conn->prepare(sql);
  if (!st || !st->bind_text(1, arg)) return std::nullopt;
  auto row = st->step();
  if (!row || !*row || st->column_storage(0) != StorageClass::Text) return std::nullopt;
  return st->column_text(0);
}

// The name a restore leaves for this computer's new row: the one the restore
// was given, else that of its row before the restore.
std::optional<std::string> name_after_restore(Db& db) {
  // A failed read of the note is treated like an absent one, and the former row's name is tried
  // next.
  if (auto left = app_kv_get(db, kRestoredNameKey); left && *left) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not a string
    // and so falls through.
    const auto value = nlohmann::json::parse(**left, nullptr, false);
    if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  }
  auto former = load_former_identity(db);
  if (!former || !*former) return std::nullopt;
  // There is no deleted_at condition, so the name is found even if the former row has been
  // soft-deleted.
  auto name = text_of_row(db, "SELECT name FROM devices WHERE id = ?1", (*former)->device_id);
  if (name && name->empty()) return std::nullopt;
  return name;
}

}  // namespace

// Returns the trimmed name, which is the form to store. The member is the input field's name and
// goes into the error, so that the caller can tell which field was refused.
DbResult<std::string> validate_device_name(std::string_view typed, std::string_view member) {
  auto name = one_line_trimmed(typed, {member, kMaxDeviceNameChars});
  if (!name) return name;
  if (name->empty()) return std::unexpected(DbError::validation("device_name_required").with_member(std::string(member)));
  return name;
}

DbResult<bool> rename_device(WriteTx& tx, std::string_view device_id, std::string_view typed) {
  auto name = validate_device_name(typed, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  // A row gone or never there is not_found.
  return update_row(tx, "devices", device_id, {{"name", std::move(*name)}});
}

// Makes sure that this computer has a devices row holding its current public key. Returns true
// when it inserted the row or replaced the key, and false when nothing had to change or the
// database has no organisation yet. The name and version arguments matter just for an insert; an
// existing row keeps its own.
DbResult<bool> register_local_device(Db& db, std::string_view name, std::string_view app_version) {
  if (!db_org_id(db)) return false;
  const std::string device_id = db.device_id();

  Key local_key;
  {
    // The block ends this lock before the later reads, here and in name_after_restore, lock a
    // reader again.
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT device_pubkey FROM local_device");
    VX_DB_CHECK(st);
    bool found = false;
    auto key = read_key(*st, found);
    if (!key) return std::unexpected(key.error());
    // A missing local_device row is an error, while a missing devices row below is the normal case
    // of a first registration.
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
    // A name left by a restore goes before the one passed in. It is looked up before the
    // transaction opens because the lookup locks readers of its own.
    const std::string own_name = name_after_restore(db).value_or(std::string(name));
    auto r = with_write_tx(db, system, [&](WriteTx& tx) {
      return insert_row(tx, "devices", device_id,
                        {
                            {"name", own_name},
                            {"status", std::string("active")},
                            {"device_pubkey", key_value(local_key)},
                            {"app_version", std::string(app_version)},
                            {"last_seen_at", tx.now_ms},
                        });
    });
    if (!r) return std::unexpected(r.error());
    // The row holds the name now; a failure here leaves a note that no
    // later start reads, the row existing.
    (void)app_kv_delete(*db.lock_writer(), kRestoredNameKey);
    return true;
  }
  // Two empty keys compare equal, so a device with no key on either side causes no write.
  if (stored_key == local_key) return false;
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    auto u = update_row(tx, "devices", device_id, {{"device_pubkey", key_value(local_key)}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return true;
}

// Stamps this computer's row with the current time and app version, but not on every call. Returns
// false when there is no organisation, no live row, or a recent stamp with the same version.
DbResult<bool> note_local_device_seen(Db& db, std::string_view app_version) {
  if (!db_org_id(db)) return false;
  const std::string device_id = db.device_id();
  std::optional<std::int64_t> last_seen;
  std::optional<std::string> stored_version;
  std::int64_t created_at = 0;
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare(
        "SELECT last_seen_at, app_version, created_at FROM devices WHERE id = ?1 AND deleted_at IS NULL");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, device_id));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return false;
    if (!st->column_is_null(0)) last_seen = st->column_int64(0);
    stored_version = optional_text_unchecked(*st, 1);
    created_at = st->column_int64(2);
  }
  const std::int64_t now = db_now_ms(db);
  // A row still at the time it was made says only "joined" on the others:
  // its first stamp waits for no interval.
  const bool recent = last_seen && *last_seen > created_at && *last_seen <= now && now - *last_seen < kDeviceSeenIntervalMs;
  // A new app version is written at once, however recent the stamp. A stamp later than now, as
  // after the clock was set back, does not count as recent: with a last stamp of 5000 and a clock
  // at 4000 the row is stamped again.
  if (recent && stored_version == app_version) return false;
  const Actor system{std::nullopt, WriteSource::System};
  // For a row created at 1000 and a transaction time of 1000 the stamp becomes 1001, which passes
  // the later-than-creation test on the next call.
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    // Later than the row's creation even within its millisecond, so that
    // the stamp reads as one.
    auto u = update_row(tx, "devices", device_id,
                        {{"last_seen_at", std::max(tx.now_ms, created_at + 1)},
                         {"app_version", std::string(app_version)}});
    if (!u) return std::unexpected(u.error());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return true;
}

// Works in two passes: the first picks the live devices not yet revoked, the second updates those
// in one transaction, so an error on one leaves the function with an error and no count.
DbResult<std::size_t> mark_devices_revoked(Db& db, const std::vector<std::string>& device_ids) {
  std::vector<std::string> due;
  {
    auto conn = db.lock_reader();
    // A row with a NULL status is not picked, since comparing NULL with <> does not yield true.
    auto st = conn->prepare("SELECT 1 FROM devices WHERE id = ?1 AND deleted_at IS NULL AND status <> ?2");
    VX_DB_CHECK(st);
    for (const std::string& id : device_ids) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
      // must come before the two binds.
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
    // Counting starts inside the lambda, so running it a second time would not add to the first
    // count.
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

// Returns false for a device that is missing, deleted or already discarded. Unlike
// mark_devices_revoked, a row deleted between the read and the update comes back as a not_found
// error.
DbResult<bool> mark_device_discarded(Db& db, std::string_view device_id) {
  {
    auto conn = db.lock_reader();
    auto st = conn->prepare("SELECT 1 FROM devices WHERE id = ?1 AND deleted_at IS NULL AND status <> ?2");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, device_id));
    VX_DB_TRY(st->bind_text(2, kDeviceDiscarded));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return false;
  }
  const Actor system{std::nullopt, WriteSource::System};
  bool changed = false;
  auto r = with_write_tx(db, system, [&](WriteTx& tx) -> DbResult<void> {
    auto u = update_row(tx, "devices", device_id, {{"status", std::string(kDeviceDiscarded)}});
    if (!u) return std::unexpected(u.error());
    changed = *u;
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return changed;
}

namespace {

// The members deviceId and at are required; connectedAt and copied are optional and are ignored if
// they have the wrong type. A note with deviceId "a1" and at 500 gives restored_at 500, no
// connected_at and copied false. Malformed text gives nullopt.
std::optional<FormerIdentity> former_from_text(const std::string& text) {
  const auto note = nlohmann::json::parse(text, nullptr, false);
  if (!note.is_object()) return std::nullopt;
  auto id = note.find("deviceId");
  auto at = note.find("at");
  if (id == note.end() || !id->is_string() || at == note.end() || !at->is_number_integer()) return std::nullopt;
  FormerIdentity former{id->get<std::string>(), at->get<std::int64_t>(), std::nullopt, false};
  if (former.device_id.empty()) return std::nullopt;
  if (auto connected = note.find("connectedAt"); connected != note.end() && connected->is_number_integer())
    former.connected_at = connected->get<std::int64_t>();
  if (auto copied = note.find("copied"); copied != note.end() && copied->is_boolean())
    former.copied = copied->get<bool>();
  return former;
}

}  // namespace

// An empty result means either that there is no note or that its text cannot be used. An error
// means that the store could not be read.
DbResult<std::optional<FormerIdentity>> load_former_identity(Db& db) {
  auto stored = app_kv_get(db, kRestoredFromKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<FormerIdentity>{};
  return former_from_text(**stored);
}

// Records the first connection and no later one: once connected_at is set, the call returns false
// and keeps the earlier time.
DbResult<bool> note_former_identity_connected(Db& db, std::int64_t at_ms) {
  auto former = load_former_identity(db);
  if (!former) return std::unexpected(std::move(former.error()));
  if (!*former || (*former)->connected_at) return false;
  // The note is rebuilt from the parsed fields, not edited, so a member that former_from_text does
  // not read would be lost here. A new member has to be added in both places.
  nlohmann::json note = {{"deviceId", (*former)->device_id}, {"at", (*former)->restored_at}, {"connectedAt", at_ms}};
  if ((*former)->copied) note["copied"] = true;
  auto conn = db.lock_writer();
  if (auto r = app_kv_upsert(*conn, kRestoredFromKey, note.dump()); !r) return std::unexpected(std::move(r.error()));
  return true;
}

DbResult<std::vector<DeviceRow>> list_devices(Db& db) {
  const std::string device_id = db.device_id();
  auto former = load_former_identity(db);
  if (!former) return std::unexpected(std::move(former.error()));
  auto conn = db.lock_reader();
  // The inner query gives the device that sync_clock names as origin of the row's status, provided
  // that it is live and is not the row's own device.
  auto st = conn->prepare(
      "SELECT d.id, d.name, d.status, d.last_seen_at, d.app_version, d.created_at, "
      "(SELECT s.id FROM sync_clock c JOIN devices s ON s.id = c.origin_device AND s.deleted_at IS NULL "
      "WHERE c.tbl = 'devices' AND c.row_id = d.id AND c.col = 'status' AND c.origin_device <> d.id) "
      "FROM devices d WHERE d.deleted_at IS NULL ORDER BY d.created_at");
  VX_DB_CHECK(st);
  std::vector<DeviceRow> rows;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) break;
    // A row without an id or status fails the whole list, whereas a NULL name, last-seen time or
    // version just leaves its field empty.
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
    // The current device id wins: a row is not shown as the former device if it is also this one.
    d.is_former_this_device = *former && (*former)->device_id == d.id && !d.is_this_device;
    // For a discarded row, the other device that set this status is reported as the one it was
    // restored as. For other statuses the origin has no such meaning and is left out.
    if (d.status == kDeviceDiscarded) d.restored_as = optional_text_unchecked(*st, 6);
    rows.push_back(std::move(d));
  }
  return rows;
}

// The query has no condition because local_device is expected to hold a single row; an empty table
// is reported as a NoRow error.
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

// A failed read looks the same as a missing row. A soft-deleted row still gives its name, and an
// empty name is returned as it is, unlike in name_after_restore.
std::optional<std::string> local_device_name(Db& db) {
  return text_of_row(db, "SELECT name FROM devices WHERE id = ?1", db.device_id());
}

}  // namespace vx::db
