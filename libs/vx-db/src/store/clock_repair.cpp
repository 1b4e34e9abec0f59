/*
 * Sets this device's hybrid logical clock back when it has run too far ahead of the wall clock.
 * repair_clock works out the first clock text beyond the tolerance, locks the writer and opens a
 * transaction, and repair_in_tx does the work inside it. That work finds the latest clock within
 * the bound, restarts the in-memory clock there and gives the device's unacknowledged later stamps
 * fresh ticks in their old order. The in-memory clock and the database must change together, so a
 * failure rolls back one and restores the other. Listeners are told only after the commit.
 */
#include "vx/db/store/clock_repair.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "vx/db/store/registry.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// One sync_clock stamp as it was before the repair; old_hlc also serves as the key that groups
// stamps of one tick.
struct Entry {
  std::string tbl, row_id, col, old_hlc;
};

// The repair's work inside the open transaction; the caller rolls back and
// restores the clock on failure.
DbResult<ClockRepairReport> repair_in_tx(Db& db, Connection& conn, std::int64_t now_ms, const std::string& prefix) {
  ClockRepairReport report;
  auto last_text = [&]() -> DbResult<std::string> {
    auto st = conn.prepare("SELECT hlc_last FROM local_device");
    VX_DB_CHECK(st);
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return std::unexpected(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}}));
    return st->column_text(0);
  }();
  if (!last_text) return std::unexpected(last_text.error());
  auto last = parse_hlc(*last_text);
  if (!last) return std::unexpected(DbError(last.error()));
  report.ahead_before_ms = static_cast<std::int64_t>(last->wall) - now_ms;

  auto acked = peer_acked_seq(conn, db.device_id());
  if (!acked) return std::unexpected(acked.error());

  // Stays zero when no stamp lies below the bound: max() then yields NULL, which fails the Text
  // check.
  Hlc base{0, 0, 0};
  {
    auto st = conn.prepare("SELECT max(hlc) FROM sync_clock WHERE hlc < ?1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, prefix));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (*row && st->column_storage(0) == StorageClass::Text) {
      if (auto parsed = parse_hlc(st->column_text(0))) base = *parsed;
    }
  }

  // The list is read to its end before any update, because the updates change the hlc that this
  // query filters and sorts by. Stamps already acknowledged keep their clocks: with an acked
  // sequence of 40, 40 stays and 41 is restamped.
  std::vector<Entry> entries;
  {
    auto st = conn.prepare(
        "SELECT tbl, row_id, col, hlc FROM sync_clock WHERE origin_device = ?1 AND origin_seq > ?2 AND hlc >= ?3 "
        "ORDER BY hlc, tbl, row_id, col");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, db.device_id());
    if (b) b = st->bind_int64(2, *acked);
    if (b) b = st->bind_text(3, prefix);
    VX_DB_CHECK(b);
    for (;;) {
      auto row = st->step();
      VX_DB_CHECK(row);
      if (!*row) break;
      for (int c = 0; c < 4; ++c)
        if (st->column_storage(c) != StorageClass::Text)
          return std::unexpected(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, {}}));
      entries.push_back({st->column_text(0), st->column_text(1), st->column_text(2), st->column_text(3)});
    }
  }

  // This must come before the first tick, since a hybrid clock never runs backwards and would
  // otherwise go on from the wall time that is too far ahead. The node is left alone by
  // restore_clock.
  ClockState clock = db.clock_snapshot();
  clock.wall = base.wall;
  clock.counter = base.counter;
  db.restore_clock(clock);

  {
    auto st = conn.prepare(
        "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
        "source) VALUES (1, ?1, NULL, ?2, ?3, ?4, 0, 1, 'system')");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, db_org_id(db).value_or(""));
    if (b) b = st->bind_text(2, db.device_id());
    if (b) b = st->bind_text(3, format_hlc(Hlc{base.wall, base.counter, clock.node}));
    if (b) b = st->bind_int64(4, static_cast<std::int64_t>(base.wall));
    if (b) b = st->run();
    VX_DB_CHECK(b);
  }

  // A negative time would turn into a huge unsigned one, so it counts as 0.
  const std::uint64_t t = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  // Stamps that shared a clock share the new one as well. Old clocks A, A, B become X, X, Y: A
  // ticks once, its second entry finds X here, and B ticks again, so Y is later than X.
  std::map<std::string, Hlc> restamped;
  std::set<std::pair<std::string, std::string>> seen_rows;
  auto set_clock = conn.prepare("UPDATE sync_clock SET hlc = ?1 WHERE tbl = ?2 AND row_id = ?3 AND col = ?4");
  VX_DB_CHECK(set_clock);
  for (const Entry& e : entries) {
    Hlc fresh;
    if (auto it = restamped.find(e.old_hlc); it != restamped.end()) {
      fresh = it->second;
    } else {
      ClockState now_clock = db.clock_snapshot();
      auto next = hlc_tick(t, Hlc{now_clock.wall, now_clock.counter, now_clock.node});
      if (!next) return std::unexpected(DbError(next.error()));
      now_clock.wall = next->wall;
      now_clock.counter = next->counter;
      db.restore_clock(now_clock);
      fresh = *next;
      restamped.emplace(e.old_hlc, fresh);
    }
    const std::string fresh_text = format_hlc(fresh);
    // SQLite refuses to bind values to a statement that is still in progress, so it is reset for
    // each entry.
    set_clock->reset();
    SqliteResult<void> b = set_clock->bind_text(1, fresh_text);
    if (b) b = set_clock->bind_text(2, e.tbl);
    if (b) b = set_clock->bind_text(3, e.row_id);
    if (b) b = set_clock->bind_text(4, e.col);
    if (b) b = set_clock->run();
    VX_DB_CHECK(b);

    if (seen_rows.emplace(e.tbl, e.row_id).second) {
      const TableSpec* spec = find_table(e.tbl);
      if (spec && !spec->append_only) {
        // Only registry names reach the statement text.
        auto up = conn.cached("UPDATE \"" + std::string(spec->name) +
                               "\" SET hlc = ?1, updated_at = ?2 WHERE id = ?3 AND hlc = ?4");
        VX_DB_CHECK(up);
        b = up->bind_text(1, fresh_text);
        if (b) b = up->bind_int64(2, static_cast<std::int64_t>(fresh.wall));
        if (b) b = up->bind_text(3, e.row_id);
        if (b) b = up->bind_text(4, e.old_hlc);
        if (b) b = up->run();
        VX_DB_CHECK(b);
      }
    }
    ++report.entries;
  }
  // Entries count columns and rows count distinct table and id pairs: three restamped columns of
  // one row give 3 and 1.
  report.rows = seen_rows.size();

  // With nothing to restamp this is still the base clock, so hlc_last falls back to it. The result
  // may be negative: a wall of 900 at time 1000 reports -100.
  ClockState final_clock = db.clock_snapshot();
  report.ahead_after_ms = static_cast<std::int64_t>(final_clock.wall) - now_ms;
  {
    auto st = conn.prepare("UPDATE local_device SET hlc_last = ?1");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, format_hlc(Hlc{final_clock.wall, final_clock.counter, final_clock.node}));
    if (b) b = st->run();
    VX_DB_CHECK(b);
  }
  if (auto r = clear_write_ctx_row(conn); !r) return std::unexpected(r.error());
  {
    // Stored in the same transaction as the new stamps. own_clock_ahead_report looks for this key
    // and, once it exists, reads each stamp instead of relying on their order.
    std::string record = "{\"aheadBeforeMs\":" + std::to_string(report.ahead_before_ms) +
                         ",\"at\":" + std::to_string(now_ms) + ",\"entries\":" + std::to_string(report.entries) +
                         ",\"rows\":" + std::to_string(report.rows) + "}";
    auto st = conn.prepare("INSERT OR REPLACE INTO app_kv (key, value) VALUES ('clock.repair', ?1)");
    VX_DB_CHECK(st);
    SqliteResult<void> b = st->bind_text(1, record);
    if (b) b = st->run();
    VX_DB_CHECK(b);
  }
  return report;
}

}  // namespace

DbResult<ClockRepairReport> repair_clock(Db& db, std::int64_t now_ms, std::int64_t tolerance_ms) {
  // The first millisecond outside the tolerance: at time 1000 with a tolerance of 500 it is 1501,
  // so a stamp at 1500 is kept.
  std::int64_t bound = now_ms + tolerance_ms + 1;
  if (bound <= 0) bound = 0;
  auto prefix = hlc_wall_prefix(static_cast<std::uint64_t>(bound));
  if (!prefix) return std::unexpected(DbError(prefix.error()));

  DbResult<ClockRepairReport> result;
  {
    ConnGuard conn = db.lock_writer();
    // Taken under the writer lock and before BEGIN, so that every failure below can return to it.
    const ClockState snapshot = db.clock_snapshot();
    auto failed = [&](DbError e) -> DbResult<ClockRepairReport> {
      // BEGIN itself may have failed, or SQLite may have rolled back on its own, and then there is
      // nothing to roll back.
      if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
      db.restore_clock(snapshot);
      return std::unexpected(std::move(e));
    };
    // IMMEDIATE claims the database's write lock now, not at the first update, so a competing
    // writer shows up before the clock is touched.
    if (auto r = conn->exec("BEGIN IMMEDIATE"); !r) return failed(sqlite_err(r.error()));
    result = repair_in_tx(db, *conn, now_ms, *prefix);
    if (!result) return failed(result.error());
    if (auto r = conn->exec("COMMIT"); !r) return failed(sqlite_err(r.error()));
  }
  // The guard's scope has ended, so a listener may use the writing connection itself. Every
  // registry table is named, whether or not its rows changed.
  std::vector<std::string> all;
  for (const TableSpec& t : TABLES) all.emplace_back(t.name);
  notify_tables_changed(db, all);
  return result;
}

}  // namespace vx::db
