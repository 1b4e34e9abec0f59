#include "vx/db/backup/device_renewal.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vx/core/ids.hpp"
#include "vx/core/signing.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/device_seed.hpp"
#include "vx/db/store/hlc.hpp"
#include "vx/platform/clock.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

DbError wrong_type() {
  SqliteError e;
  e.kind = SqliteError::Kind::ColumnType;
  e.message = "local_device holds a value of another type";
  return sqlite_err(std::move(e));
}

struct OldIdentity {
  std::string device_id;
  std::int64_t next_origin_seq = 1;
  std::string hlc_last;
};

DbResult<OldIdentity> read_identity(Connection& conn) {
  auto st = conn.prepare("SELECT device_id, next_origin_seq, hlc_last FROM local_device");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) {
    SqliteError e;
    e.kind = SqliteError::Kind::NoRow;
    e.message = "local_device has no row";
    return std::unexpected(sqlite_err(std::move(e)));  // an error of our own, not a call's result
  }
  if (st->column_storage(0) != StorageClass::Text || st->column_storage(1) != StorageClass::Integer ||
      st->column_storage(2) != StorageClass::Text)
    return std::unexpected(wrong_type());
  return OldIdentity{st->column_text(0), st->column_int64(1), st->column_text(2)};
}

std::uint64_t node_of(const vx::core::Uuid& id) {
  std::uint64_t node = 0;
  for (std::size_t i = 8; i < 16; ++i) node = (node << 8) | id.bytes[i];
  return node;
}

DbResult<void> write_identity(Connection& conn, const OldIdentity& old, const std::string& id_text,
                              const std::string& hlc_text, const vx::core::DeviceKeyPair& pair,
                              std::span<const std::uint8_t> sealed_seed, std::int64_t now_ms) {
  if (old.next_origin_seq >= 2) {
    auto vv = conn.prepare(
        "INSERT INTO sync_vv (origin_device, max_seq) VALUES (?1, ?2) "
        "ON CONFLICT(origin_device) DO UPDATE SET max_seq = max(max_seq, excluded.max_seq)");
    VX_DB_CHECK(vv);
    SqliteResult<void> b = vv->bind_text(1, old.device_id);
    if (b) b = vv->bind_int64(2, old.next_origin_seq - 1);
    if (b) b = vv->run();
    VX_DB_CHECK(b);
  }
  auto up = conn.prepare(
      "UPDATE local_device SET device_id = ?1, next_origin_seq = 1, hlc_last = ?2, device_pubkey = ?3, "
      "device_secret = ?4, installed_at = ?5");
  VX_DB_CHECK(up);
  SqliteResult<void> b = up->bind_text(1, id_text);
  if (b) b = up->bind_text(2, hlc_text);
  if (b) b = up->bind_blob(3, pair.public_key);
  if (b) b = up->bind_blob(4, sealed_seed);
  if (b) b = up->bind_int64(5, now_ms);
  if (b) b = up->run();
  VX_DB_CHECK(b);
  return {};
}

// The note of the former identity: written for the computer's own backup,
// else removed.
DbResult<void> note_former_identity(Connection& conn, const OldIdentity& old,
                                    std::optional<std::string_view> live_device_id, std::int64_t now_ms) {
  if (!live_device_id || *live_device_id != old.device_id) return app_kv_delete(conn, kRestoredFromKey);
  const nlohmann::json note = {{"deviceId", old.device_id}, {"at", now_ms}};
  return app_kv_upsert(conn, kRestoredFromKey, note.dump());
}

}  // namespace

DbResult<void> renew_device_identity(Connection& conn, std::optional<std::string_view> live_device_id) {
  auto old = read_identity(conn);
  if (!old) return std::unexpected(old.error());
  const vx::core::Uuid id = vx::core::new_uuid7();
  auto clock = parse_hlc(old->hlc_last);
  if (!clock) return std::unexpected(DbError(clock.error()));
  clock->node = node_of(id);
  auto pair = vx::core::new_device_keypair();
  if (!pair) return std::unexpected(DbError::key_store("random generator failed"));
  // The seed is kept sealed to this computer, as every device seed is.
  auto sealed = seal_device_seed(pair->seed.span());
  if (!sealed) return std::unexpected(sealed.error());

  // One moment for the new identity and the note of the former one: the
  // note says when this computer was restored.
  const std::int64_t now_ms = std::max<std::int64_t>(0, vx::platform::system_clock().now_ms());
  VX_DB_TRY(conn.exec("SAVEPOINT rekey"));
  auto written = write_identity(conn, *old, vx::core::uuid_to_text(id), format_hlc(*clock), *pair, *sealed, now_ms);
  if (written) written = note_former_identity(conn, *old, live_device_id, now_ms);
  std::fill(pair->public_key.begin(), pair->public_key.end(), std::uint8_t{0});
  if (!written) {
    VX_DB_TRY(conn.exec("ROLLBACK TO rekey; RELEASE rekey"));
    return std::unexpected(written.error());
  }
  VX_DB_TRY(conn.exec("RELEASE rekey"));
  return {};
}

}  // namespace vx::db
