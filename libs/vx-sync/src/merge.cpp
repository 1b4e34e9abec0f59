/*
 * Merges received rows into the local database column by column, judging each change against that
 * column's own entry in sync_clock. merge_remote_changes validates a row, loads its local state,
 * picks the winning columns, logs losing values of concurrent edits to audit_log, and then writes
 * the row with one statement. ApplyState ties the calls together: it holds the received
 * transactions, cached version vectors, the one local stamp, queued clock writes and the report.
 * raise_version_vector then records how far each other device's history is held.
 */
#include "vx/sync/merge.hpp"

#include <algorithm>

#include "vx/db/store/rows.hpp"
#include "vx/sync/sync_values.hpp"
#include "vx/core/try.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::sync {

namespace {

using vx::db::Connection;
using vx::db::DbError;
using vx::db::DbResult;
using vx::db::SqliteError;
using vx::db::SqliteResult;
using vx::db::StorageClass;

using vx::db::sqlite_err;
DbError column_type() { return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, {}}); }

std::string quote_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A statement bound with (device, sequence) of an author.
DbResult<vx::db::Statement> author_query(Connection& conn, std::string_view sql, const Author& author) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  // Each bind runs only if the one before succeeded, so the first error is the one reported.
  SqliteResult<void> b = st->bind_text(1, author.first);
  if (b) b = st->bind_int64(2, author.second);
  VX_DB_CHECK(b);
  return std::move(*st);
}

DbResult<vx::db::Statement> clock_query(Connection& conn, std::string_view sql, std::string_view table,
                                        std::string_view row_id, std::string_view column) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, table);
  if (b) b = st->bind_text(2, row_id);
  if (b) b = st->bind_text(3, column);
  VX_DB_CHECK(b);
  return std::move(*st);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, a UTF-8 byte would be negative, pass the test for control characters
    // and index kHex out of range. The unsigned value prevents that.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

// The query must take the row id as its first parameter. The result maps column names to values,
// and an empty optional means there is no such row, which is not an error. The statement is reset
// once the row has been copied out, so it holds no open read while the row is later written.
DbResult<std::optional<LocalRow>> load_local_row(vx::db::Statement& query, std::string_view row_id) {
  VX_DB_TRY(query.bind_text(1, row_id));
  auto row = query.step();
  VX_DB_CHECK(row);
  if (!*row) {
    query.reset();
    return std::optional<LocalRow>{};
  }
  LocalRow out;
  const int n = query.column_count();
  for (int i = 0; i < n; ++i) {
    auto v = read_sync_value(query, i);
    if (!v) return std::unexpected(v.error());
    out[query.column_name(i)] = std::move(*v);
  }
  query.reset();
  return std::optional<LocalRow>{std::move(out)};
}

// Looks in the received transactions first, then in the cache, then in sync_tx. An empty result
// means that the vector is not known, either because the transaction has no row or because its
// text does not parse.
DbResult<std::optional<VersionVector>> author_version_vector(ApplyState& state, Connection& conn,
                                                             const Author& author) {
  if (auto it = state.body_txs.find(author); it != state.body_txs.end())
    return std::optional<VersionVector>{it->second.vv};
  if (auto it = state.vv_cache.find(author); it != state.vv_cache.end()) return it->second;
  auto st = author_query(conn, "SELECT vv FROM sync_tx WHERE origin_device = ?1 AND origin_seq = ?2", author);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  VX_DB_CHECK(row);
  std::optional<VersionVector> outcome;
  if (*row) {
    if (st->column_storage(0) != StorageClass::Text) return std::unexpected(column_type());
    outcome = parse_version_vector_text(st->column_text(0));
  }
  // An empty outcome is cached too, so an unknown author is looked up in the table once.
  state.vv_cache[author] = outcome;
  return outcome;
}

// An unknown transaction and one with a NULL user both give an empty result, which the merge
// writes as a NULL user.
DbResult<std::optional<std::string>> author_user(ApplyState& state, Connection& conn, const Author& author) {
  if (auto it = state.body_txs.find(author); it != state.body_txs.end()) return it->second.user;
  auto st = author_query(conn, "SELECT user_id FROM sync_tx WHERE origin_device = ?1 AND origin_seq = ?2", author);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  if (st->column_storage(0) != StorageClass::Text) return std::unexpected(column_type());
  return std::optional<std::string>{st->column_text(0)};
}

// Two changes are concurrent when neither author had seen the other's change. Take incoming (A, 5)
// with vector {A:5, B:2} and local (B, 3) with vector {A:4, B:3}: 2 is below 3 and 4 is below 5,
// so they are. Had A's vector held B:3, the incoming change would be a knowing overwrite and no
// conflict.
DbResult<bool> is_concurrent(ApplyState& state, Connection& conn, const Author& incoming, const Author& local) {
  // Changes of one device follow one another by sequence, so they cannot be concurrent.
  if (incoming.first == local.first) return false;
  auto a_vv = author_version_vector(state, conn, incoming);
  if (!a_vv) return std::unexpected(a_vv.error());
  auto b_vv = author_version_vector(state, conn, local);
  if (!b_vv) return std::unexpected(b_vv.error());
  // Without both vectors concurrency cannot be shown, so the pair counts as ordered and no loss is
  // logged.
  if (!*a_vv || !*b_vv) return false;
  auto entry = [](const VersionVector& vv, const std::string& device) -> std::int64_t {
    auto it = vv.find(device);
    return it == vv.end() ? 0 : it->second;
  };
  if (entry(**a_vv, local.first) >= local.second) return false;
  return entry(**b_vv, incoming.first) < incoming.second;
}

std::string lost_value_json(const SyncValue& value) {
  // The cases follow the order of the variant's alternatives: null, integer, text, bytes.
  // Reordering them in SyncValue would make std::get throw here.
  switch (value.index()) {
    case 0: return "null";
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: {
      std::string out;
      append_json_string(out, std::get<std::string>(value));
      return out;
    }
    default: {
      // Bytes become a quoted lowercase hex text: 0x0A 0xFF gives "0aff". A text value of the same
      // letters looks identical in the log.
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (std::uint8_t b : std::get<std::vector<std::uint8_t>>(value)) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
      }
      return "\"" + hex + "\"";
    }
  }
}

// The stamp is drawn on first need and then reused, so all clocks that this apply writes on the
// store's own account share one HLC and one sequence. An apply that needs none draws none.
DbResult<std::pair<std::string, std::int64_t>> apply_local_stamp(ApplyTx& atx, ApplyState& state) {
  if (!state.local_stamp) {
    auto stamp = vx::db::next_write_stamp(atx.db, atx.tx.conn);
    if (!stamp) return std::unexpected(stamp.error());
    state.local_stamp = *stamp;
  }
  return *state.local_stamp;
}

DbResult<void> record_lost_value(ApplyTx& atx, ApplyState& state, std::string_view table, std::string_view row_id,
                                 std::string_view column, const SyncValue& value, std::string_view hlc,
                                 std::string_view device) {
  // The id is derived from the cell and the losing clock, so recording the same loss again gives
  // the same id and the INSERT OR IGNORE below leaves the first entry alone.
  std::string name = "conflict_lost:";
  name.append(table).append(":").append(row_id).append(":").append(column).append(":").append(hlc);
  const std::string id = vx::core::uuid_to_text(vx::core::uuid_v5(state.org_namespace, name));
  // The time, like the device, comes from the losing change and not from the moment of the merge.
  const std::int64_t at = hlc_text_wall_ms(hlc);
  Connection& conn = atx.tx.conn;
  auto st = conn.cached(
      "INSERT OR IGNORE INTO audit_log (id, org_id, created_at, created_by_user, created_by_device, updated_at, "
      "updated_by_user, updated_by_device, hlc, deleted_at, tbl, row_id, op, field, old_value, new_value, source) "
      "VALUES (?1, ?2, ?3, NULL, ?4, ?3, NULL, ?4, ?5, NULL, ?6, ?7, 'conflict_lost', ?8, ?9, NULL, 'sync')");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, id);
  if (b) b = st->bind_text(2, atx.tx.org_id);
  if (b) b = st->bind_int64(3, at);
  if (b) b = st->bind_text(4, device);
  if (b) b = st->bind_text(5, hlc);
  if (b) b = st->bind_text(6, table);
  if (b) b = st->bind_text(7, row_id);
  if (b) b = st->bind_text(8, column);
  if (b) b = st->bind_text(9, lost_value_json(value));
  if (b) b = st->run();
  VX_DB_CHECK(b);
  // No row inserted means the loss was already logged. Returning here keeps a repeated apply from
  // drawing a stamp or counting the conflict twice.
  if (conn.changes() == 0) return {};

  auto stamp = apply_local_stamp(atx, state);
  if (!stamp) return std::unexpected(stamp.error());
  // The log entry is itself a local write, so it gets a clock under this store's device and
  // sequence, with "*" in place of a single column.
  state.clock_writes.add_owned("audit_log", id, ColChange{"*", {}, stamp->first, state.own_device, stamp->second});
  state.report.conflicts += 1;
  vx::db::touch_table(atx.tx, "audit_log");
  return {};
}

DbResult<std::optional<std::string>> clock_hlc(Connection& conn, std::string_view table, std::string_view row_id,
                                               std::string_view column) {
  auto st = clock_query(conn, "SELECT hlc FROM sync_clock WHERE tbl = ?1 AND row_id = ?2 AND col = ?3", table,
                        row_id, column);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::optional<std::string>{};
  if (st->column_storage(0) != StorageClass::Text) return std::unexpected(column_type());
  return std::optional<std::string>{st->column_text(0)};
}

// Returns the stored clocks keyed by column name. A value of the wrong storage class fails the
// whole load, so the merge does not compare against a partial set. Clocks still queued in the
// apply state are not seen here.
DbResult<RowClocks> load_row_clocks(Connection& conn, std::string_view table, std::string_view row_id) {
  auto st = conn.cached("SELECT col, hlc, origin_device, origin_seq FROM sync_clock WHERE tbl = ?1 AND row_id = ?2");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, table);
  if (b) b = st->bind_text(2, row_id);
  VX_DB_CHECK(b);
  RowClocks out;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) break;
    if (st->column_storage(0) != StorageClass::Text || st->column_storage(1) != StorageClass::Text ||
        st->column_storage(2) != StorageClass::Text || st->column_storage(3) != StorageClass::Integer)
      return std::unexpected(column_type());
    out.insert_or_assign(st->column_text(0), ClockEntry{st->column_text(1), st->column_text(2), st->column_int64(3)});
  }
  return out;
}

namespace {

// Stands in the clock table for the row's creation. It is no column of the data table, so
// validation lets it through by name and the choice of the newest clock leaves it out.
constexpr std::string_view kCreationClock = "#c";

}  // namespace

// Works out in memory which clock will be the row's newest once `written` is applied, because
// those clocks are only queued and a query would miss them. Gives nothing when neither side has a
// clock other than the creation clock.
std::optional<ClockEntry> newest_clock_after(const RowClocks& before, std::span<const ColChange* const> written) {
  // The last change of each column is the one that stays.
  std::vector<const ColChange*> last(written.begin(), written.end());
  // The stable sort keeps changes of one column in arrival order, so the last of each run is the
  // latest sent. Changes b@1, a@2, b@3 sort to a@2, b@1, b@3, and a@2 and b@3 are kept.
  std::stable_sort(last.begin(), last.end(), [](const ColChange* a, const ColChange* b) { return a->col < b->col; });
  std::vector<const ColChange*> kept;
  kept.reserve(last.size());
  for (std::size_t i = 0; i < last.size(); ++i)
    if (i + 1 == last.size() || last[i + 1]->col != last[i]->col) kept.push_back(last[i]);

  // Among equal clocks the column first in the key's order, as the store's
  // "ORDER BY hlc DESC LIMIT 1" over the row's entries takes it.
  std::string_view best_col, best_hlc, best_dev;
  std::int64_t best_seq = 0;
  bool found = false;
  auto consider = [&](std::string_view col, std::string_view hlc, std::string_view dev, std::int64_t seq) {
    if (col == kCreationClock) return;
    // A tie goes to the smaller column name, which makes the result independent of the order in
    // which candidates are offered.
    if (found && !(hlc > best_hlc || (hlc == best_hlc && col < best_col))) return;
    best_col = col;
    best_hlc = hlc;
    best_dev = dev;
    best_seq = seq;
    found = true;
  };
  // An old clock counts only if its column is not being overwritten. The binary search relies on
  // `kept` being sorted by column with one entry for each.
  for (const auto& [col, entry] : before) {
    auto w = std::lower_bound(kept.begin(), kept.end(), col,
                              [](const ColChange* c, const std::string& name) { return c->col < name; });
    if (w == kept.end() || (*w)->col != col) consider(col, entry.hlc, entry.device, entry.seq);
  }
  for (const ColChange* c : kept) consider(c->col, c->hlc, c->dev, c->seq);
  if (!found) return std::nullopt;
  // The best values so far are views into the arguments, so they are copied before leaving.
  return ClockEntry{std::string(best_hlc), std::string(best_dev), best_seq};
}

namespace {

using WriteList = std::vector<std::pair<std::string, SyncValue>>;

// Adds a pair, or replaces the value of a column already in the list.
void put(WriteList& list, std::string_view name, SyncValue value) {
  // A replaced value keeps its place in the list, and each column appears once. Callers use this
  // as precedence: whatever is put later prevails.
  for (auto& [n, v] : list) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  list.emplace_back(std::string(name), std::move(value));
}

DbResult<void> run_row_write(Connection& conn, const std::string& sql, const WriteList& values,
                             const std::string* trailing_id) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  // `values` and the id outlive the statement's run.
  int index = 0;
  SqliteResult<void> b;
  for (const auto& [name, value] : values) {
    // Parameters are numbered from 1 in list order, so the statement must name its columns in the
    // same order as `values`. The trailing id, if given, takes the next number.
    b = bind_sync_value_kept(*st, ++index, value);
    if (!b) break;
  }
  if (b && trailing_id) b = st->bind_text_kept(++index, *trailing_id);
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return {};
}

// Creation order: earlier time first, then the smaller device id.
int compare_creation(std::int64_t at_a, const std::string& dev_a, std::int64_t at_b, const std::string& dev_b) {
  // (100, "b") against (100, "a") gives 1, so the second creation prevails. Zero means that time
  // and device are both the same.
  if (at_a != at_b) return at_a < at_b ? -1 : 1;
  if (dev_a == dev_b) return 0;
  return dev_a < dev_b ? -1 : 1;
}

}  // namespace

// Applies one received row. Clocks are only queued in state.clock_writes, while the row itself is
// written at once, so both belong to the caller's transaction. An error can come after some of
// this has happened; only the validation errors are sure to leave everything untouched.
SyncResult<void> merge_remote_changes(ApplyTx& atx, ApplyState& state, const vx::db::TableSpec& spec,
                                      const RowChange& row) {
  Connection& conn = atx.tx.conn;
  const std::string table(spec.name);
  TableRules& rules = table_rules(state, spec);

  // 1. Validation, before anything is read or written.
  for (const auto& [name, value] : row.header)
    if (!rules.header_columns.contains(name)) return std::unexpected(SyncError::corrupt());
  // A header column's value; of a column named twice, the last.
  auto header = [&row](std::string_view name) -> const SyncValue* {
    for (auto it = row.header.rbegin(); it != row.header.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  };
  for (const ColChange& c : row.cols)
    if (c.col != kCreationClock && !rules.tracked.contains(c.col)) return std::unexpected(SyncError::corrupt());
  {
    // A missing org_id, or one that is not text, is refused in the same way as a different
    // organisation.
    const SyncValue* value = header("org_id");
    const std::string* org = value ? std::get_if<std::string>(value) : nullptr;
    if (!org || *org != atx.tx.org_id) return std::unexpected(SyncError::other_org());
  }

  // 2. The local row.
  std::optional<LocalRow> local;
  {
    auto query = conn.cached(rules.select_sql);
    if (!query) return std::unexpected(SyncError(sqlite_err(query.error())));
    auto loaded = load_local_row(*query, row.id);
    if (!loaded) return std::unexpected(SyncError(loaded.error()));
    local = std::move(*loaded);
  }
  const bool exists = local.has_value();

  // The row's clocks as they stand, read once, when anything may need them.
  bool has_tracked = false;
  // A row that is absent locally and brings nothing but a creation clock needs no stored clocks,
  // so the read is skipped.
  for (const ColChange& c : row.cols) has_tracked = has_tracked || c.col != kCreationClock;
  RowClocks clocks;
  if (exists || has_tracked) {
    // The same row may come more than once in an apply. Its earlier clocks must reach the table
    // before the read below, or this change would be judged against outdated ones.
    if (state.clock_writes.holds_row(spec.name, row.id)) {
      if (auto r = state.clock_writes.flush(conn); !r) return std::unexpected(SyncError(r.error()));
    }
    auto loaded = load_row_clocks(conn, table, row.id);
    if (!loaded) return std::unexpected(SyncError(loaded.error()));
    clocks = std::move(*loaded);
  }

  // 3. Each column against its own clock.
  std::vector<const ColChange*> winners;
  const ColChange* incoming_creation = nullptr;
  for (const ColChange& change : row.cols) {
    if (change.col == kCreationClock) {
      incoming_creation = &change;
      continue;
    }
    // With no local row there is no value to lose, so every tracked change wins uncompared.
    if (!exists) {
      winners.push_back(&change);
      continue;
    }
    auto clock = clocks.find(change.col);
    if (clock == clocks.end()) {
      winners.push_back(&change);
      continue;
    }
    const ClockEntry& lc = clock->second;
    // An equal clock means the same change has come again, so applying a batch twice changes
    // nothing here.
    if (change.hlc == lc.hlc) continue;
    auto lv = local->find(change.col);
    const SyncValue local_value = lv == local->end() ? SyncValue{} : lv->second;
    // The newer clock alone decides the winner. Concurrency only decides whether the losing value
    // is logged.
    const bool incoming_newer = hlc_text_greater(change.hlc, lc.hlc);
    // Equal values lose nothing, so no conflict is logged, but a newer clock is still taken over
    // below.
    if (!sync_values_equal(change.val, local_value)) {
      auto concurrent = is_concurrent(state, conn, Author{change.dev, change.seq}, Author{lc.device, lc.seq});
      if (!concurrent) return std::unexpected(SyncError(concurrent.error()));
      if (*concurrent) {
        // The loser is logged under its own clock: the stored value when the incoming change is
        // newer, otherwise the incoming value.
        auto r = incoming_newer
                     ? record_lost_value(atx, state, table, row.id, change.col, local_value, lc.hlc, lc.device)
                     : record_lost_value(atx, state, table, row.id, change.col, change.val, change.hlc, change.dev);
        if (!r) return std::unexpected(SyncError(r.error()));
      }
    }
    if (incoming_newer) winners.push_back(&change);
  }
  const auto creation_clock = clocks.find(kCreationClock);

  // 4. The creation header: the earliest creation prevails.
  WriteList creation_writes;
  bool stamp_creation = false;
  if (exists) {
    const SyncValue* in_at = header("created_at");
    const SyncValue* in_dev = header("created_by_device");
    auto lo_at = local->find("created_at");
    auto lo_dev = local->find("created_by_device");
    const std::int64_t* a1 = in_at ? std::get_if<std::int64_t>(in_at) : nullptr;
    const std::string* d1 = in_dev ? std::get_if<std::string>(in_dev) : nullptr;
    const std::int64_t* a2 = lo_at == local->end() ? nullptr : std::get_if<std::int64_t>(&lo_at->second);
    const std::string* d2 = lo_dev == local->end() ? nullptr : std::get_if<std::string>(&lo_dev->second);
    // Creations are compared only if both sides have an integer time and a text device. Otherwise
    // the local header stays as it is.
    if (a1 && d1 && a2 && d2) {
      const int order = compare_creation(*a1, *d1, *a2, *d2);
      if (order < 0) {
        // Time, device and user are replaced together. A missing user becomes null, so the earlier
        // creation is not paired with the later one's user.
        const SyncValue* user = header("created_by_user");
        put(creation_writes, "created_at", *a1);
        put(creation_writes, "created_by_device", *d1);
        put(creation_writes, "created_by_user", user ? *user : SyncValue{});
        stamp_creation = true;
      } else if (order > 0) {
        // The local creation prevails and the row keeps its header, but it is given a creation
        // clock if it has none yet.
        stamp_creation = creation_clock == clocks.end();
      }
    }
  }

  // 5. Anything to do at all.
  auto take_incoming_creation = [&] {
    if (!incoming_creation) return;
    // The stored creation clock gives way only to a newer one.
    if (creation_clock != clocks.end() && !hlc_text_greater(incoming_creation->hlc, creation_clock->second.hlc))
      return;
    state.clock_writes.add(spec.name, row.id, *incoming_creation);
  };
  // A row that changes nothing else may still bring a newer creation clock, which is kept.
  if (exists && winners.empty() && creation_writes.empty() && !stamp_creation) {
    take_incoming_creation();
    return {};
  }
  // A header alone does not create a row, and its creation clock is dropped with it.
  if (!exists && winners.empty()) return {};

  // 6. Clocks.
  take_incoming_creation();
  if (stamp_creation) {
    auto stamp = apply_local_stamp(atx, state);
    if (!stamp) return std::unexpected(SyncError(stamp.error()));
    state.clock_writes.add_owned(spec.name, row.id,
                                 ColChange{std::string(kCreationClock), {}, stamp->first, state.own_device, stamp->second});
  }
  // Only the creation clock changed, so the data row needs no write.
  if (winners.empty() && creation_writes.empty()) return {};
  // Losing changes are not queued, so the stored clocks of their columns remain.
  for (const ColChange* w : winners) state.clock_writes.add(spec.name, row.id, *w);

  // 7. The write list: winners, the row's metadata from its newest clock, the creation header.
  WriteList writes;
  for (const ColChange* w : winners) put(writes, w->col, w->val);
  if (!winners.empty()) {
    // The newest clock of the whole row counts, not just that of the winners. If the incoming note
    // at clock 7 beats 5 while the local title stands at 9, the note is written but updated_at,
    // updated_by_user, updated_by_device and hlc still describe the change at 9.
    if (std::optional<ClockEntry> newest = newest_clock_after(clocks, winners)) {
      const ClockEntry& n = *newest;
      auto user = author_user(state, conn, Author{n.device, n.seq});
      if (!user) return std::unexpected(SyncError(user.error()));
      put(writes, "updated_at", hlc_text_wall_ms(n.hlc));
      put(writes, "updated_by_user", *user ? SyncValue{**user} : SyncValue{});
      put(writes, "updated_by_device", n.device);
      put(writes, "hlc", n.hlc);
    }
  }
  for (auto& [name, value] : creation_writes) put(writes, name, value);

  // 8. One generated statement writes the row.
  if (exists) {
    std::string sql = "UPDATE " + rules.quoted_name + " SET ";
    // Two writes, title and hlc, give "title" = ?1, "hlc" = ?2 and then WHERE id = ?3, which
    // matches the binding order of run_row_write.
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (i) sql += ", ";
      sql += quote_name(writes[i].first) + " = ?" + std::to_string(i + 1);
    }
    sql += " WHERE id = ?" + std::to_string(writes.size() + 1);
    if (auto r = run_row_write(conn, sql, writes, &row.id); !r) return std::unexpected(SyncError(r.error()));
  } else {
    WriteList values;
    put(values, "id", row.id);
    // The received header goes in first, so the metadata worked out above replaces any values it
    // carries for the same columns.
    for (const auto& [name, value] : row.header) put(values, name, value);
    for (const auto& [name, value] : writes) put(values, name, value);
    if (auto r = run_row_write(conn, insert_sql(rules, false, values), values, nullptr); !r)
      return std::unexpected(SyncError(r.error()));
    state.report.created += 1;
  }

  // 9. Bookkeeping of a row that took at least one change.
  if (!winners.empty()) {
    state.report.changed += 1;
    state.report.fields += winners.size();
    state.report.by_table[table] += 1;
    // Repeated changes to one row gather in a single entry. Its created mark is not cleared here,
    // so a row created and then changed in the same apply stays marked as created.
    auto [it, inserted] = state.touched.try_emplace({table, row.id});
    if (inserted) it->second.row_id = row.id;
    if (!exists) it->second.created = true;
    for (const ColChange* w : winners) {
      it->second.columns.insert(w->col);
      it->second.devices.insert(w->dev);
    }
  }
  return {};
}

// Each range covers the sequences above `after` up to and including `up_to`. With 5 held, a range
// from 3 or 5 up to 8 raises the entry to 8. A range from 7 to 9 would skip 6 and 7, so the entry
// stays at 5 and the device is reported as a gap.
DbResult<void> raise_version_vector(ApplyTx& atx, const BatchHeader& header, ApplyState& state) {
  Connection& conn = atx.tx.conn;
  for (const auto& [device, range] : header.covers) {
    // The store's own entry follows its own writes and is not raised by what others claim to hold.
    if (device == state.own_device) continue;
    auto st = conn.cached("SELECT max_seq FROM sync_vv WHERE origin_device = ?1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, device));
    auto row = st->step();
    VX_DB_CHECK(row);
    std::int64_t held = 0;
    if (*row) {
      if (st->column_storage(0) != StorageClass::Integer) return std::unexpected(column_type());
      held = st->column_int64(0);
    }
    st->reset();
    // Nothing beyond what is held, so the entry is never lowered.
    if (range.up_to <= held) continue;
    if (range.after <= held) {
      auto up = conn.cached(
          "INSERT INTO sync_vv (origin_device, max_seq) VALUES (?1, ?2) "
          "ON CONFLICT(origin_device) DO UPDATE SET max_seq = excluded.max_seq");
      VX_DB_CHECK(up);
      SqliteResult<void> b = up->bind_text(1, device);
      if (b) b = up->bind_int64(2, range.up_to);
      if (b) b = up->run();
      VX_DB_CHECK(b);
      state.report.advanced = true;
    } else {
      state.report.gaps.push_back(device);
    }
  }
  return {};
}

}  // namespace vx::sync
