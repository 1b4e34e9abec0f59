/*
 * Keeps the file_number_state row, which names the device that may give out patient file numbers,
 * and moves that right between devices. A planned move takes two steps: begin_issuer_handoff
 * records a target on the issuing device, then accept_issuer_handoff on the target makes it the
 * issuer; cancel_issuer_handoff withdraws the offer. take_over_issuer needs no offer and skips
 * ahead in the numbering instead. Each change of issuer raises epoch by one. The writers read and
 * update the row inside the caller's WriteTx, while the read-only calls take a reader from Db.
 */
#include "vx/db/clinic/file_number.hpp"

#include <algorithm>

#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

DbError conversion_error(const char* what) {
  return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, std::string(what)});
}

// a + b, or a conversion error where a synced number would overflow.
DbResult<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::unexpected(conversion_error("file number out of range"));
  return out;
}

DbResult<void> update_state(WriteTx& tx, const std::string& id, ColumnValues columns) {
  auto r = update_row(tx, "file_number_state", id, columns);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// A version 5 UUID depends only on its namespace and name, so every device of one organization
// derives the same row id without asking another.
std::string file_number_state_id(const vx::core::Uuid& org_namespace) {
  return vx::core::uuid_to_text(vx::core::uuid_v5(org_namespace, "file_number_state"));
}

// The query names no id and takes the first row it gets, so it relies on there being one live row.
// The column indexes below follow the SELECT order.
DbResult<FileNumberState> file_number_state_read(Connection& conn) {
  auto st = conn.cached(
      "SELECT id, issuer_device_id, last_issued, handoff_to_device_id, epoch FROM file_number_state "
      "WHERE deleted_at IS NULL");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());
  if (st->column_is_null(0) || st->column_is_null(1))
    return std::unexpected(conversion_error("file number state id or issuer is NULL"));
  FileNumberState s;
  s.id = st->column_text(0);
  s.issuer_device_id = st->column_text(1);
  s.last_issued = st->column_int64(2);
  // NULL stays an empty optional, which the callers read as no handoff pending.
  if (!st->column_is_null(3)) s.handoff_to_device_id = st->column_text(3);
  s.epoch = st->column_int64(4);
  return s;
}

DbResult<IssuerState> read_issuer_state(Db& db) {
  // The lambda ends the reader's scope as soon as the row has been copied out.
  DbResult<FileNumberState> row = [&] {
    auto conn = db.lock_reader();
    return file_number_state_read(*conn);
  }();
  if (!row) return std::unexpected(row.error());
  auto next = checked_add(row->last_issued, 1);
  if (!next) return std::unexpected(next.error());
  IssuerState s;
  // False while a handoff is pending, even on the device still named as issuer. This must be
  // worked out before the two moves below empty the row's strings.
  s.is_issuer = row->issuer_device_id == db.device_id() && !row->handoff_to_device_id;
  s.issuer_device_id = std::move(row->issuer_device_id);
  s.handoff_to_device_id = std::move(row->handoff_to_device_id);
  s.last_issued = row->last_issued;
  s.next = *next;
  s.epoch = row->epoch;
  return s;
}

// Only records the offer: issuer, last_issued and epoch stay as they are until the target accepts.
// The target must be another device with a live, active devices row. A second call replaces the
// earlier target.
DbResult<void> begin_issuer_handoff(WriteTx& tx, std::string_view target_device_id) {
  auto row = file_number_state_read(tx.conn);
  if (!row) return std::unexpected(row.error());
  if (row->issuer_device_id != tx.device_id) return std::unexpected(DbError::validation("not_issuer"));
  if (target_device_id == tx.device_id) return std::unexpected(DbError::validation("handoff_to_self"));
  {
    auto st = tx.conn.cached("SELECT 1 FROM devices WHERE id = ?1 AND deleted_at IS NULL AND status = 'active'");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, target_device_id));
    auto found = st->step();
    VX_DB_CHECK(found);
    if (!*found) return std::unexpected(DbError::validation("unknown_device"));
  }
  return update_state(tx, row->id,
                      {{"handoff_to_device_id", std::string(target_device_id)},
                       {"handoff_at_number", row->last_issued}});
}

DbResult<std::int64_t> accept_issuer_handoff(WriteTx& tx) {
  auto row = file_number_state_read(tx.conn);
  if (!row) return std::unexpected(row.error());
  // An empty optional never equals a device id, so this also refuses when no handoff is pending.
  if (row->handoff_to_device_id != tx.device_id)
    return std::unexpected(DbError::validation("no_handoff_for_this_device"));
  auto epoch = checked_add(row->epoch, 1);
  if (!epoch) return std::unexpected(epoch.error());
  // Both sums are done before the write, so an overflow leaves the row untouched. With last_issued
  // 120 and epoch 3, the row gets epoch 4 and keeps 120, and the caller receives 121.
  auto next = checked_add(row->last_issued, 1);
  if (!next) return std::unexpected(next.error());
  if (auto r = update_state(tx, row->id,
                            {{"issuer_device_id", tx.device_id},
                             {"epoch", *epoch},
                             {"handoff_to_device_id", SqlValue{}},
                             {"handoff_at_number", SqlValue{}}});
      !r)
    return std::unexpected(r.error());
  return *next;
}

// The epoch stays, since the issuer does not change. With nothing pending, the same update still
// runs and succeeds.
DbResult<void> cancel_issuer_handoff(WriteTx& tx) {
  auto row = file_number_state_read(tx.conn);
  if (!row) return std::unexpected(row.error());
  if (row->issuer_device_id != tx.device_id) return std::unexpected(DbError::validation("not_issuer"));
  return update_state(tx, row->id, {{"handoff_to_device_id", SqlValue{}}, {"handoff_at_number", SqlValue{}}});
}

DbResult<std::int64_t> take_over_issuer(WriteTx& tx) {
  auto row = file_number_state_read(tx.conn);
  if (!row) return std::unexpected(row.error());
  if (row->issuer_device_id == tx.device_id) return std::unexpected(DbError::validation("already_issuer"));
  std::int64_t highest = 0;
  {
    // Soft-deleted patients count too: their numbers were given out.
    auto st = tx.conn.cached("SELECT coalesce(max(file_number), 0) FROM patients");
    VX_DB_CHECK(st);
    auto r = st->step();
    VX_DB_CHECK(r);
    if (*r) highest = st->column_int64(0);
  }
  // Either source may be ahead: the state row or the patients stored here. With last_issued 120
  // and a highest patient number of 134, the base is 134, last_issued becomes 134 + TAKEOVER_GAP
  // and the returned number is one more. The gap keeps clear of numbers the former issuer gave out
  // just past the base that this database has not seen.
  const std::int64_t base = std::max(row->last_issued, highest);
  auto last = checked_add(base, TAKEOVER_GAP);
  if (!last) return std::unexpected(last.error());
  auto next = checked_add(*last, 1);
  if (!next) return std::unexpected(next.error());
  auto epoch = checked_add(row->epoch, 1);
  if (!epoch) return std::unexpected(epoch.error());
  if (auto r = update_state(tx, row->id,
                            {{"issuer_device_id", tx.device_id},
                             {"last_issued", *last},
                             {"epoch", *epoch},
                             {"handoff_to_device_id", SqlValue{}},
                             {"handoff_at_number", SqlValue{}}});
      !r)
    return std::unexpected(r.error());
  return *next;
}

DbResult<std::optional<std::int64_t>> highest_file_number(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->cached("SELECT max(file_number) FROM patients");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  // max() over an empty table still yields one row, holding NULL, so the NULL test is what detects
  // that there are no numbers.
  if (!*row || st->column_is_null(0)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st->column_int64(0)};
}

}  // namespace vx::db
