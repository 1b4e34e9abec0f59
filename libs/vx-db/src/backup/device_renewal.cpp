/*
 * Gives a store a new device id, key pair and clock node, and keeps the sync records consistent
 * with the change. One route renumbers the store's unshared changes under the new id inside its
 * own transaction, then updates the open handle. The other leaves recorded changes under the
 * former id, starts the new one at sequence 1 and runs in a savepoint on a connection the caller
 * supplies. Both read the old identity first, prepare keys before writing anything, and undo every
 * database write if one step fails.
 */
#include "vx/db/backup/device_renewal.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vx/core/ids.hpp"
#include "vx/core/signing.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/device_seed.hpp"
#include "vx/db/store/hlc.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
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

// The identity as stored before renewal, read once so that later steps can still refer to it after
// local_device is overwritten.
struct OldIdentity {
  std::string device_id;
  // The next number to hand out, so the last one used is one less: 8 means numbers up to 7 may be
  // in use, and 1 means none.
  std::int64_t next_origin_seq = 1;
  std::string hlc_last;
};

DbResult<OldIdentity> read_identity(Connection& conn) {
  auto st = conn.prepare("SELECT device_id, next_origin_seq, hlc_last FROM local_device");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  // The query ran but found nothing, which is reported as an error because there is no identity to
  // renew.
  if (!*row) {
    SqliteError e;
    e.kind = SqliteError::Kind::NoRow;
    e.message = "local_device has no row";
    return std::unexpected(sqlite_err(std::move(e)));  // an error of our own, not a call's result
  }
  // SQLite columns can hold any storage class, and reading a mismatched one converts silently,
  // text to 0 for example. Checking first stops a damaged row from passing as a valid sequence
  // number.
  if (st->column_storage(0) != StorageClass::Text || st->column_storage(1) != StorageClass::Integer ||
      st->column_storage(2) != StorageClass::Text)
    return std::unexpected(wrong_type());
  return OldIdentity{st->column_text(0), st->column_int64(1), st->column_text(2)};
}

// Packs bytes 8 to 15 of the id, most significant first, into the clock's node number. In a
// version 7 UUID the leading bytes carry the time, while this half is mostly random, so ids made
// in the same millisecond still get different nodes.
std::uint64_t node_of(const vx::core::Uuid& id) {
  std::uint64_t node = 0;
  for (std::size_t i = 8; i < 16; ++i) node = (node << 8) | id.bytes[i];
  return node;
}

DbResult<void> write_local_device(Connection& conn, const std::string& id_text, std::int64_t next_seq,
                                  const std::string& hlc_text, const vx::core::DeviceKeyPair& pair,
                                  std::span<const std::uint8_t> sealed_seed, std::int64_t now_ms) {
  // There is no WHERE clause, so this relies on local_device holding a single row. The
  // placeholders are numbered, so the bind order below need not follow their order in the text.
  auto up = conn.prepare(
      "UPDATE local_device SET device_id = ?1, next_origin_seq = ?6, hlc_last = ?2, device_pubkey = ?3, "
      "device_secret = ?4, installed_at = ?5");
  VX_DB_CHECK(up);
  SqliteResult<void> b = up->bind_text(1, id_text);
  // Each bind runs only if the one before succeeded, so b keeps the first error and the update
  // never runs with a missing value.
  if (b) b = up->bind_text(2, hlc_text);
  if (b) b = up->bind_blob(3, pair.public_key);
  if (b) b = up->bind_blob(4, sealed_seed);
  if (b) b = up->bind_int64(5, now_ms);
  if (b) b = up->bind_int64(6, next_seq);
  if (b) b = up->run();
  VX_DB_CHECK(b);
  return {};
}

DbResult<void> write_identity(Connection& conn, const OldIdentity& old, const std::string& id_text,
                              const std::string& hlc_text, const vx::core::DeviceKeyPair& pair,
                              std::span<const std::uint8_t> sealed_seed, std::int64_t now_ms) {
  // Records how far the former identity had counted before its counter is overwritten: with a next
  // number of 8, the vector entry becomes at least 7. At 1 nothing was ever numbered, so no entry
  // is made. The max() keeps a higher entry that is already there.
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
  // The new id has no changes of its own yet, so its numbering starts at 1.
  return write_local_device(conn, id_text, 1, hlc_text, pair, sealed_seed, now_ms);
}

// The note of the former identity: written for the computer's own backup,
// else removed.
DbResult<void> note_former_identity(Connection& conn, const OldIdentity& old,
                                    std::optional<std::string_view> live_device_id, std::int64_t now_ms) {
  // A missing live id and a differing one both end here, so a note left by an earlier renewal does
  // not survive.
  if (!live_device_id || *live_device_id != old.device_id) return app_kv_delete(conn, kRestoredFromKey);
  const nlohmann::json note = {{"deviceId", old.device_id}, {"at", now_ms}};
  return app_kv_upsert(conn, kRestoredFromKey, note.dump());
}

// The JSON path of one device's entry in a version vector text; device ids
// are UUID texts, which need no escaping inside the quotes.
std::string vv_entry_path(std::string_view device) { return "$.\"" + std::string(device) + "\""; }

// A row's last writer is the origin of its newest cell, as every computer
// that applies the carried changes writes it: rows whose newest cell was
// carried name the new identity. Written as a received change is, which no
// local trigger records again.
DbResult<void> credit_carried_rows(Connection& conn, const std::string& old_id, const std::string& new_id) {
  // This context row must be in place before the updates below. If one of them fails, the early
  // return leaves it behind, and the caller's rollback removes it.
  if (auto r = exec_bound(conn,
                          "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, "
                          "applying_remote, source) VALUES (1, '', NULL, ?1, '', 0, 0, 1, 'system')",
                          {new_id});
      !r)
    return r;
  for (const TableSpec& t : TABLES) {
    if (t.append_only) continue;  // never rewritten; its rows come as they were made
    const std::string name(t.name);
    // Tables without the updated_by_device column are skipped, since the update would fail on
    // them.
    auto has = conn.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = 'updated_by_device'");
    VX_DB_CHECK(has);
    VX_DB_TRY(has->bind_text(1, name));
    auto found = has->step();
    VX_DB_CHECK(found);
    if (!*found) continue;
    const std::string quoted = "\"" + name + "\"";
    // Table names cannot be bound, so the quoted name from TABLES is joined into the text. A row
    // changes only if it names the old id and its newest cell now belongs to the new one. A row
    // whose newest cell was already shared keeps the old id, as does a row with no cells, where
    // the subquery gives NULL.
    if (auto r = exec_bound(conn,
                            "UPDATE " + quoted +
                                " SET updated_by_device = ?1 WHERE updated_by_device = ?2 AND "
                                "(SELECT c.origin_device FROM sync_clock c WHERE c.tbl = ?3 AND c.row_id = " +
                                quoted + ".id ORDER BY c.hlc DESC LIMIT 1) = ?1",
                            {new_id, old_id, name});
        !r)
      return r;
  }
  VX_DB_TRY(conn.exec("DELETE FROM _write_ctx"));
  return {};
}

// Moves the store's own changes above `shared` from `old_id` to `new_id`,
// numbered 1.. in their order: each transaction and each cell keeps its stamp
// and value. Their count.
DbResult<std::int64_t> carry_own_changes(Connection& conn, const std::string& old_id, const std::string& new_id,
                                         std::int64_t shared) {
  // The temporary table outlives this call on the connection, so it is reused if present and
  // emptied before filling.
  VX_DB_TRY(
      conn.exec("CREATE TEMP TABLE IF NOT EXISTS renewed_seq (old_seq INTEGER PRIMARY KEY, new_seq INTEGER NOT NULL); "
                "DELETE FROM renewed_seq"));
  // Builds the map from old to new numbers. UNION drops duplicates, so a number found in both
  // tables gets one entry, and gaps close up: with shared at 4 and changes 5 and 7, the map is 5
  // to 1 and 7 to 2.
  if (auto r = exec_bound(conn,
                          "INSERT INTO renewed_seq (old_seq, new_seq) SELECT s, row_number() OVER (ORDER BY s) FROM "
                          "(SELECT origin_seq AS s FROM sync_tx WHERE origin_device = ?1 AND origin_seq > ?2 UNION "
                          "SELECT origin_seq FROM sync_clock WHERE origin_device = ?1 AND origin_seq > ?2)",
                          {old_id, shared});
      !r)
    return std::unexpected(r.error());
  std::int64_t carried = 0;
  {
    auto st = conn.prepare("SELECT count(*) FROM renewed_seq");
    VX_DB_CHECK(st);
    auto row = st->step();
    VX_DB_CHECK(row);
    carried = st->column_int64(0);
  }
  if (auto r = exec_bound(conn,
                          "UPDATE sync_clock SET origin_device = ?1, origin_seq = (SELECT new_seq FROM renewed_seq "
                          "WHERE old_seq = sync_clock.origin_seq) WHERE origin_device = ?2 AND origin_seq > ?3",
                          {new_id, old_id, shared});
      !r)
    return std::unexpected(r.error());
  // A carried transaction knew the former identity only as far as the
  // clinic shares it, and itself under the new one.
  const std::string old_path = vv_entry_path(old_id);
  const std::string new_path = vv_entry_path(new_id);
  // SQLite evaluates every right-hand side against the row as it was, so both lookups still see
  // the old origin_seq although it is also being assigned. With shared at 4, transaction 7 goes
  // from an old-id entry of 7 to old id 4 and new id 2. With shared at 0 the old-id entry is
  // removed instead.
  if (auto r = exec_bound(conn,
                          "UPDATE sync_tx SET origin_device = ?1, "
                          "vv = json_set(CASE WHEN ?5 > 0 THEN json_set(vv, ?3, ?5) ELSE json_remove(vv, ?3) END, "
                          "?4, (SELECT new_seq FROM renewed_seq WHERE old_seq = sync_tx.origin_seq)), "
                          "origin_seq = (SELECT new_seq FROM renewed_seq WHERE old_seq = sync_tx.origin_seq) "
                          "WHERE origin_device = ?2 AND origin_seq > ?5",
                          {new_id, old_id, old_path, new_path, shared});
      !r)
    return std::unexpected(r.error());
  VX_DB_TRY(conn.exec("DELETE FROM renewed_seq"));
  // Has to follow the sync_clock update, because it finds carried rows by the new id on their
  // newest cell.
  if (auto r = credit_carried_rows(conn, old_id, new_id); !r) return std::unexpected(r.error());
  return carried;
}

// The former identity's entry in the version vector: exactly what the clinic
// shares of it, so that what the others hold above that comes in.
DbResult<void> keep_former_at(Connection& conn, const std::string& old_id, std::int64_t shared) {
  // Deleting first lets the entry go down, which the max() upsert in write_identity would not
  // allow. With nothing shared, the former id ends up with no entry at all.
  if (auto r = exec_bound(conn, "DELETE FROM sync_vv WHERE origin_device = ?1", {old_id}); !r) return r;
  if (shared <= 0) return {};
  return exec_bound(conn, "INSERT INTO sync_vv (origin_device, max_seq) VALUES (?1, ?2)", {old_id, shared});
}

// Uses the same key as note_former_identity, so it replaces that note; the copied flag tells the
// two kinds apart.
DbResult<void> note_copied_former(Connection& conn, std::string_view old_id, std::int64_t now_ms) {
  const nlohmann::json note = {{"deviceId", std::string(old_id)}, {"at", now_ms}, {"copied", true}};
  return app_kv_upsert(conn, kRestoredFromKey, note.dump());
}

}  // namespace

// Changes numbered above shared_seq move to the new identity, while those up to it stay with the
// former one. The result reports both ids, the limit actually used and how many numbers were
// carried.
DbResult<CopiedStoreRenewal> renew_copied_store_identity(Db& db, std::int64_t shared_seq) {
  ConnGuard conn = db.lock_writer();
  auto old = read_identity(*conn);
  if (!old) return std::unexpected(old.error());
  const vx::core::Uuid id = vx::core::new_uuid7();
  const std::uint64_t node = node_of(id);
  auto clock = parse_hlc(old->hlc_last);
  if (!clock) return std::unexpected(DbError(clock.error()));
  // The handle's clock may have ticked past the stored text.
  const ClockState live = db.clock_snapshot();
  // Takes whichever clock is later, comparing wall time first and the counter only on a tie.
  // Continuing from the older stored value could give new changes stamps below ones already
  // issued.
  if (live.wall > clock->wall || (live.wall == clock->wall && live.counter > clock->counter)) {
    clock->wall = live.wall;
    clock->counter = live.counter;
  }
  clock->node = node;
  auto pair = vx::core::new_device_keypair();
  if (!pair) return std::unexpected(DbError::key_store("random generator failed"));
  auto sealed = seal_device_seed(pair->seed.span());
  if (!sealed) return std::unexpected(sealed.error());

  CopiedStoreRenewal renewal;
  renewal.former_id = old->device_id;
  renewal.device_id = vx::core::uuid_to_text(id);
  // Limits the caller's figure to numbers the store can have used: with a next number of 8, 10
  // becomes 7 and -1 becomes 0.
  renewal.shared_seq = std::clamp<std::int64_t>(shared_seq, 0, std::max<std::int64_t>(0, old->next_origin_seq - 1));
  const std::int64_t now_ms = std::max<std::int64_t>(0, vx::platform::system_clock().now_ms());
  VX_DB_TRY(conn->exec("BEGIN IMMEDIATE"));
  // Gathering the steps in one lambda brings every failure to the single commit or rollback below.
  auto written = [&]() -> DbResult<void> {
    auto carried = carry_own_changes(*conn, old->device_id, renewal.device_id, renewal.shared_seq);
    if (!carried) return std::unexpected(carried.error());
    renewal.carried = *carried;
    if (auto r = keep_former_at(*conn, old->device_id, renewal.shared_seq); !r) return r;
    // The next number follows the carried ones, so two carried changes, now 1 and 2, make it 3.
    if (auto r = write_local_device(*conn, renewal.device_id, renewal.carried + 1, format_hlc(*clock), *pair, *sealed,
                                    now_ms);
        !r)
      return r;
    return note_copied_former(*conn, old->device_id, now_ms);
  }();
  std::fill(pair->public_key.begin(), pair->public_key.end(), std::uint8_t{0});
  if (written) {
    // A failed commit becomes an ordinary failure, so it also reaches the rollback below.
    if (auto c = conn->exec("COMMIT"); !c) written = std::unexpected(sqlite_err(c.error()));
  }
  if (!written) {
    // SQLite ends the transaction by itself after some errors, and a ROLLBACK would then fail in
    // turn.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return std::unexpected(written.error());
  }
  // Runs only after the commit, so the handle never takes on an identity that was rolled back.
  db.adopt_identity(renewal.device_id, node);
  return renewal;
}

// Works on a bare connection and updates no open handle. Recorded changes keep the former id,
// unlike in renew_copied_store_identity.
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
  // A savepoint works both inside a transaction the caller has open and on its own, where BEGIN
  // would fail in the first case.
  VX_DB_TRY(conn.exec("SAVEPOINT rekey"));
  auto written = write_identity(conn, *old, vx::core::uuid_to_text(id), format_hlc(*clock), *pair, *sealed, now_ms);
  if (written) written = note_former_identity(conn, *old, live_device_id, now_ms);
  std::fill(pair->public_key.begin(), pair->public_key.end(), std::uint8_t{0});
  if (!written) {
    // ROLLBACK TO undoes the writes but leaves the savepoint open, so it must be released as well.
    VX_DB_TRY(conn.exec("ROLLBACK TO rekey; RELEASE rekey"));
    return std::unexpected(written.error());
  }
  VX_DB_TRY(conn.exec("RELEASE rekey"));
  return {};
}

}  // namespace vx::db
