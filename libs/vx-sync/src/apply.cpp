/*
 * Applies a received batch to the local database in one write transaction, so that it takes effect
 * as a whole or not at all. apply_batch_tx opens the transaction, puts the write context row in
 * place and hands over to apply_batch_rows, which pulls the body chunk by chunk through one
 * ApplyState. Rows of append-only tables are held and inserted several at a time, rows of other
 * tables go to merge_remote_changes, and clocks are gathered in clock_writes. Both must be written
 * out before their chunk goes away. The row count, the version vector and the apply hooks follow
 * the last chunk, then the commit.
 */
#include "vx/sync/apply.hpp"

#include <set>

#include "vx/core/utf8.hpp"
#include "vx/db/patients/sync_duplicates.hpp"
#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/sync/sync_values.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::sync {

namespace {

using vx::db::Connection;
using vx::db::DbError;
using vx::db::DbResult;
using vx::db::SqliteError;
using vx::db::SqliteResult;

using vx::db::sqlite_err;
SyncError sync_sqlite(SqliteError e) { return SyncError(sqlite_err(std::move(e))); }


// SQLite ends a transaction by itself on some errors, and a ROLLBACK without one is an error of
// its own, hence the question first. The result is dropped so that the caller can pass on the
// error that led here.
void rollback_quietly(Connection& conn) {
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
}

// Stores the chunk's transactions and keeps them in body_txs, which speaks for the current chunk
// only. OR IGNORE leaves a stored row as it is when a key clashes, so a transaction met again is
// no failure.
SyncResult<void> record_chunk_txs(Connection& conn, ApplyState& state, const std::vector<TxInfo>& txs) {
  state.body_txs.clear();
  for (const TxInfo& info : txs) {
    for (const auto& [device, seq] : info.vv) {
      // Tested before vv_to_json, as JSON text has to be UTF-8.
      if (!vx::core::is_valid_utf8(device)) return std::unexpected(SyncError::internal("device id is not UTF-8"));
    }
    const std::string vv = vx::db::vv_to_json(info.vv);
    auto st = conn.cached("INSERT OR IGNORE INTO sync_tx (origin_device, origin_seq, user_id, vv) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return std::unexpected(sync_sqlite(st.error()));
    SqliteResult<void> b = st->bind_text(1, info.dev);
    if (b) b = st->bind_int64(2, info.seq);
    if (b) b = info.user ? st->bind_text(3, *info.user) : st->bind_null(3);
    if (b) b = st->bind_text(4, vv);
    if (b) b = st->run();
    if (!b) return std::unexpected(sync_sqlite(b.error()));
    state.body_txs.insert_or_assign(Author{info.dev, info.seq}, info);
  }
  return {};
}

// Every change's clock: well formed, not too far ahead; the largest kept.
SyncResult<void> check_clocks(ApplyState& state, const RowChange& row) {
  // The form is tested first because hlc_text_wall_ms gives 0 for a malformed text, which would
  // pass as a very old clock. For one device the largest lead wins: leads of 5000 and then 7000
  // ms, both past the warn limit, leave 7000. A lead past the refuse limit ends the whole apply.
  for (const ColChange& c : row.cols) {
    if (!is_hlc_text(c.hlc)) return std::unexpected(SyncError::corrupt());
    const std::int64_t lead = hlc_text_wall_ms(c.hlc) - state.now_ms;
    if (lead > kClockAheadRefuseMs) return std::unexpected(SyncError::clock_ahead(lead));
    if (lead > kClockAheadWarnMs) {
      auto [it, inserted] = state.clock_ahead.try_emplace(c.dev, lead);
      if (!inserted && lead > it->second) it->second = lead;
    }
    if (!state.largest_hlc || hlc_text_greater(c.hlc, *state.largest_hlc)) state.largest_hlc = c.hlc;
  }
  return {};
}

// Rows held at the most before they are inserted.
constexpr std::size_t kHeldRows = 32;

// Order counts as well as names, since values are bound by position under the first held row's
// column list: (org_id, created_at) and (created_at, org_id) need two statements.
bool same_columns(const RowChange& a, const RowChange& b) {
  if (a.header.size() != b.header.size()) return false;
  for (std::size_t i = 0; i < a.header.size(); ++i)
    if (a.header[i].first != b.header[i].first) return false;
  return true;
}

// Inserts the held rows in one statement and holds none.
SyncResult<void> write_held_inserts(ApplyTx& atx, ApplyState& state) {
  // Does nothing when no row is held, so callers may call it at any point.
  HeldInserts& held = state.held_inserts;
  if (held.rows.empty()) return {};
  // Taken out first: after a failure nothing is held to be tried again.
  const std::vector<const RowChange*> rows = std::move(held.rows);
  held.rows.clear();
  // From here on the probe in apply_append_only finds these rows in the table itself. The spec
  // stays set, but with no ids it matches no row.
  held.ids.clear();
  TableRules& rules = table_rules(state, *held.spec);
  // The first row's header stands for all, which same_columns has ensured for each row added after
  // it.
  auto st = atx.tx.conn.cached(insert_sql(rules, true, rows.front()->header, rows.size()));
  if (!st) return std::unexpected(sync_sqlite(st.error()));
  // The rows' texts outlive the statement's run.
  SqliteResult<void> b;
  // Runs on across the rows, in step with the numbering of insert_sql: with two header columns the
  // first row takes 1 to 3 and the second row's id is bound at 4.
  int index = 0;
  for (const RowChange* row : rows) {
    if (b) b = st->bind_text_kept(++index, row->id);
    for (const auto& [name, value] : row->header) {
      if (!b) break;
      b = bind_sync_value_kept(*st, ++index, value);
    }
  }
  if (b) b = st->run();
  if (!b) return std::unexpected(sync_sqlite(b.error()));
  return {};
}

// Inserts the row if its id is new and never changes an existing one; only the row's clock, kept
// under the column "*", can move forward. The caller has made sure that cols is not empty.
SyncResult<void> apply_append_only(ApplyTx& atx, ApplyState& state, const vx::db::TableSpec& spec,
                                   const RowChange& row) {
  const ColChange& clock = row.cols.front();
  if (clock.col != "*") return std::unexpected(SyncError::corrupt());
  Connection& conn = atx.tx.conn;
  const std::string table(spec.name);
  TableRules& rules = table_rules(state, spec);
  HeldInserts& held = state.held_inserts;

  // A held row is not in the table yet, so the probe alone would miss it and the same id would be
  // inserted twice.
  bool exists = held.spec == &spec && held.ids.contains(row.id);
  if (!exists) {
    auto probe = conn.cached(rules.probe_sql);
    if (!probe) return std::unexpected(sync_sqlite(probe.error()));
    if (auto b = probe->bind_text(1, row.id); !b) return std::unexpected(sync_sqlite(b.error()));
    auto found = probe->step();
    if (!found) return std::unexpected(sync_sqlite(found.error()));
    exists = *found;
    // The cached statement is released at once, rather than keeping its read open during the
    // writes that follow.
    probe->reset();
  }

  if (!exists) {
    const std::set<std::string_view>& allowed = rules.insertable;
    for (auto at = row.header.begin(); at != row.header.end(); ++at) {
      const auto& [name, value] = *at;
      // The id is bound from row.id, so a header that names it too is refused like an unknown
      // column.
      if (name == "id" || !allowed.contains(name)) return std::unexpected(SyncError::corrupt());
      // A column named twice has no one value to insert. Only the table's
      // own columns get this far, each once, so the look back stays short.
      for (auto before = row.header.begin(); before != at; ++before)
        if (before->first == name) return std::unexpected(SyncError::corrupt());
      if (name == "org_id") {
        const std::string* org = std::get_if<std::string>(&value);
        if (!org || *org != atx.tx.org_id) return std::unexpected(SyncError::other_org());
      }
    }
    // The held rows go out before this one joins if it cannot share their statement or if the
    // limit is reached: the 33rd row of a run writes the 32 before it and starts a new set.
    if (!held.rows.empty() &&
        (held.spec != &spec || held.rows.size() == kHeldRows || !same_columns(*held.rows.front(), row))) {
      if (auto r = write_held_inserts(atx, state); !r) return r;
    }
    held.spec = &spec;
    // Only a pointer is held, so the chunk must stay unchanged until write_held_inserts has run.
    held.rows.push_back(&row);
    held.ids.insert(row.id);
    state.report.created += 1;
    state.report.changed += 1;
    state.report.by_table[table] += 1;
    note_touched_device(state, table, row.id, true, clock.dev);
  }

  // A clock still waiting for this row is not in the database, where clock_hlc looks. Without the
  // flush, a row given twice in a chunk would be compared with an outdated clock.
  if (state.clock_writes.holds_row(spec.name, row.id)) {
    if (auto r = state.clock_writes.flush(conn); !r) return std::unexpected(SyncError(r.error()));
  }
  auto current = clock_hlc(conn, table, row.id, "*");
  if (!current) return std::unexpected(SyncError(current.error()));
  // An equal clock writes nothing either, so applying the same row again leaves its clock alone.
  if (*current && !hlc_text_greater(clock.hlc, **current)) return {};
  state.clock_writes.add(spec.name, row.id, clock);
  return {};
}

// Routes one row by its table, after checking all its clocks, so a refused clock stops the row
// before any of it is written.
SyncResult<void> apply_row(ApplyTx& atx, ApplyState& state, const RowChange& row) {
  // Counted even when the row is empty, because the total is compared with the header's row_count.
  state.row_counter += 1;
  if (row.cols.empty() && row.header.empty()) return {};
  const vx::db::TableSpec* spec = vx::db::find_table(row.tbl);
  if (!spec) return std::unexpected(SyncError::internal("unknown table " + row.tbl));
  if (auto r = check_clocks(state, row); !r) return r;
  // Held rows go in before any other table is read or written.
  if (!spec->append_only || state.held_inserts.spec != spec) {
    if (auto r = write_held_inserts(atx, state); !r) return r;
  }
  if (!spec->append_only) return merge_remote_changes(atx, state, *spec, row);
  // An append-only row needs its clock entry, and apply_append_only reads the first one without
  // asking.
  if (row.cols.empty()) return std::unexpected(SyncError::corrupt());
  return apply_append_only(atx, state, *spec, row);
}

// Marks the transaction as applying remote changes, with no user and origin sequence 0.
// apply_batch_tx removes the row again before the commit.
DbResult<void> insert_remote_write_ctx(Connection& conn, const std::string& org_id, const std::string& device_id,
                                       const std::string& hlc, std::int64_t now_ms) {
  auto st = conn.cached(
      "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
      "source) VALUES (1, ?1, NULL, ?2, ?3, ?4, 0, 1, 'sync')");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, org_id);
  if (b) b = st->bind_text(2, device_id);
  if (b) b = st->bind_text(3, hlc);
  if (b) b = st->bind_int64(4, now_ms);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

}  // namespace

// Runs inside the caller's transaction and does not roll back itself: after any error the caller
// has to undo what was already written.
SyncResult<ApplyReport> apply_batch_rows(ApplyTx& atx, ApplyRequest& request) {
  ApplyState state;
  state.own_device = atx.db.device_id();
  state.org_namespace = request.org_namespace;
  state.now_ms = request.now_ms;
  // The batch's own lead gives the sender a first entry, which check_clocks raises if one of the
  // sender's changes lies further ahead.
  if (request.ahead_ms > kClockAheadWarnMs) state.clock_ahead[request.header.sender_device] = request.ahead_ms;

  for (;;) {
    auto chunk = request.next_body();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) break;
    if (auto r = record_chunk_txs(atx.tx.conn, state, (*chunk)->txs); !r) return std::unexpected(r.error());
    for (const RowChange& row : (*chunk)->rows) {
      if (auto r = apply_row(atx, state, row); !r) {
        // A failure of the rows held before this one comes first, as they did.
        if (auto w = write_held_inserts(atx, state); !w) return std::unexpected(w.error());
        return std::unexpected(r.error());
      }
    }
    // What is held points into the chunk's rows.
    if (auto r = write_held_inserts(atx, state); !r) return std::unexpected(r.error());
    if (auto r = state.clock_writes.flush(atx.tx.conn); !r) return std::unexpected(SyncError(r.error()));
  }

  // Known only after the last chunk. A body with fewer or more rows than its header states fails
  // here, and the caller undoes them all.
  if (state.row_counter != request.header.row_count) return std::unexpected(SyncError::corrupt());
  state.report.rows = state.row_counter;
  if (request.step) request.step(kApplyStepClocks);
  // One call with the largest clock is enough, as no other clock in the batch is greater.
  if (state.largest_hlc) {
    if (auto r = vx::db::observe_remote_hlc(atx.db, atx.tx.conn, *state.largest_hlc); !r)
      return std::unexpected(SyncError(r.error()));
  }
  if (state.local_stamp) {
    if (auto r = vx::db::record_sync_tx(atx.tx.conn, state.own_device, state.local_stamp->second, std::nullopt); !r)
      return std::unexpected(SyncError(r.error()));
  }
  if (auto r = raise_version_vector(atx, request.header, state); !r) return std::unexpected(SyncError(r.error()));
  // Has to come before take_touched_by_table, which empties state.touched.
  for (const auto& [key, row] : state.touched) vx::db::touch_table(atx.tx, key.first);
  vx::db::TouchedRowsByTable touched = take_touched_by_table(state);
  auto hooks = vx::db::run_apply_hooks(atx.db, atx.tx, touched, vx::db::kPatientApplyHooks, request.step);
  if (!hooks) return std::unexpected(SyncError(hooks.error()));
  state.report.hooks = *hooks;
  for (const auto& [device, lead] : state.clock_ahead) state.report.warnings.push_back({device, lead});
  // A member is not moved by a plain return, so the move is spelled out to spare a copy of the
  // report.
  return std::move(state.report);
}

vx::db::DbResult<ApplyReport> apply_batch_tx(vx::db::Db& db, ApplyRequest& request) {
  std::optional<std::string> org_id = vx::db::db_org_id(db);
  if (!org_id) return std::unexpected(DbError::forbidden("no organization on this device"));
  std::vector<std::string> touched;
  ApplyReport report;
  {
    vx::db::ConnGuard conn = db.lock_writer();
    // IMMEDIATE takes SQLite's write lock at the start, so the apply cannot read first and then
    // find another writer in its way.
    VX_DB_TRY(conn->exec("BEGIN IMMEDIATE"));
    const vx::db::ClockState clock = db.clock_snapshot();
    const std::string hlc = vx::db::format_hlc(vx::db::Hlc{clock.wall, clock.counter, clock.node});
    const auto wall = static_cast<std::int64_t>(clock.wall);
    if (auto r = insert_remote_write_ctx(*conn, *org_id, db.device_id(), hlc, wall); !r) {
      rollback_quietly(*conn);
      return std::unexpected(r.error());
    }
    vx::db::WriteTx tx{*org_id, db.device_id(), hlc, std::nullopt, *conn, wall, {}};
    ApplyTx atx{db, tx};
    auto rows = apply_batch_rows(atx, request);
    if (!rows) {
      if (request.detail) *request.detail = std::move(rows.error());
      rollback_quietly(*conn);
      return std::unexpected(DbError::forbidden("sync apply aborted"));
    }
    // Copied out here because tx ends with this block, while the names are needed after it.
    touched = vx::db::touched_tables_to_vec(tx);
    if (auto r = vx::db::clear_write_ctx_row(*conn); !r) {
      rollback_quietly(*conn);
      return std::unexpected(r.error());
    }
    if (request.step) request.step(kApplyStepCommit);
    // A failed COMMIT can leave the transaction open, so it is still rolled back.
    if (auto r = conn->exec("COMMIT"); !r) {
      rollback_quietly(*conn);  // by hand: rolled back before the error is passed on
      return std::unexpected(sqlite_err(r.error()));
    }
    report = std::move(*rows);
  }
  // Reached only after a successful commit and outside the connection guard's block, so nobody is
  // told of changes that were rolled back.
  vx::db::notify_tables_changed(db, touched);
  return report;
}

}  // namespace vx::sync
