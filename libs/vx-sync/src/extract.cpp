/*
 * Reads the changes stamped in sync_clock that a peer lacks, or those of the whole store, and
 * hands them out as one header and a series of bodies. extract_delta picks the connection and ends
 * its transaction; extract_in_tx works out a sequence range per origin device, streams the stamps
 * sorted by row and groups them; extract_transactions turns each group into a RowChange with the
 * row's current values. The version vector, the counts and the rows are read in one read
 * transaction so that they agree. The callbacks run inside it, and an error from one ends the
 * extraction with a rollback.
 */
#include "vx/sync/extract.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "vx/db/store/registry.hpp"
#include "vx/db/store/version_vector.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/sync_values.hpp"

namespace vx::sync {

namespace {

using vx::db::Connection;
using vx::db::DbError;
using vx::db::SqliteError;
using vx::db::StorageClass;

SyncError db_err(SqliteError e) { return SyncError(vx::db::db_error_from_sqlite(std::move(e))); }

// Inner quotes are not doubled, so a name must contain none; the name used below comes from the
// table registry.
std::string quote_name(std::string_view name) { return "\"" + std::string(name) + "\""; }

SyncError column_type() { return SyncError(DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, {}})); }

struct BlobColumn {
  std::string_view table;
  std::string_view column;
};

// Columns whose text names a blob. extract_transactions copies these names into body.blobs, so a
// blob column missing here would send its row without listing its blob.
constexpr std::array<BlobColumn, 5> kBlobColumns = {{
    {"attachments", "sha256"},
    {"attachments", "preview_sha256"},
    {"clinical_images", "sha256"},
    {"clinical_images", "preview_sha256"},
    {"org_profile", "logo_sha256"},
}};

constexpr std::array<std::string_view, 4> kHeaderMeta = {"org_id", "created_at", "created_by_user",
                                                         "created_by_device"};

// The TxInfo of one transaction as sync_tx records it, or its own vector alone.
SyncResult<TxInfo> load_tx_info(Connection& conn, const std::string& dev, std::int64_t seq) {
  auto st = conn.cached("SELECT user_id, vv FROM sync_tx WHERE origin_device = ?1 AND origin_seq = ?2");
  if (!st) return std::unexpected(db_err(st.error()));
  if (auto b = st->bind_text(1, dev); !b) return std::unexpected(db_err(b.error()));
  if (auto b = st->bind_int64(2, seq); !b) return std::unexpected(db_err(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_err(row.error()));
  TxInfo info{dev, seq, std::nullopt, {}};
  // With no record, the transaction is taken to have seen only itself: device A at 7 gives the
  // vector {A: 7} and no user.
  if (!*row) {
    info.vv[dev] = seq;
    return info;
  }
  // Null is a valid user and leaves info.user empty; any other non-text value is an error.
  StorageClass user = st->column_storage(0);
  if (user == StorageClass::Text) {
    auto text = read_sync_value(*st, 0);
    if (!text) return std::unexpected(SyncError(text.error()));
    info.user = std::get<std::string>(*text);
  } else if (user != StorageClass::Null) {
    return std::unexpected(column_type());
  }
  if (st->column_storage(1) != StorageClass::Text) return std::unexpected(column_type());
  // Text that does not parse gives an empty vector, whereas a value that is not text is an error
  // above.
  info.vv = parse_version_vector_text(st->column_text(1)).value_or(VersionVector{});
  return info;
}

// The two vectors run in parallel. The pointer returned points into values and holds only while
// that vector is unchanged; null means the table has no such column.
const SyncValue* find_value(const std::vector<std::string>& names, const std::vector<SyncValue>& values,
                            std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return &values[i];
  return nullptr;
}

}  // namespace

// Appends one row to body, along with the transactions and blob names it needs. txs holds the
// transactions already in this body, so the caller must clear it whenever it starts a new body.
SyncResult<void> extract_transactions(Connection& conn, RowGroup group, BatchPayload& body, TxSet& txs) {
  // Looked up before any SQL is built, so a table name found in sync_clock but not in the registry
  // ends in an error instead of reaching a query.
  const vx::db::TableSpec* spec = vx::db::find_table(group.tbl);
  if (!spec) return std::unexpected(SyncError::internal("unknown table " + group.tbl));

  auto st = conn.cached("SELECT * FROM " + quote_name(spec->name) + " WHERE id = ?1");
  if (!st) return std::unexpected(db_err(st.error()));
  if (auto b = st->bind_text(1, group.id); !b) return std::unexpected(db_err(b.error()));
  auto found = st->step();
  if (!found) return std::unexpected(db_err(found.error()));
  // A row that has stamps but is gone from its table still goes out, with no header and no
  // columns. It therefore counts as a row, which keeps the total equal to the count of distinct
  // stamped rows.
  if (!*found) {
    body.rows.push_back(RowChange{std::move(group.tbl), std::move(group.id), {}, {}});
    return {};
  }
  const int n = st->column_count();
  std::vector<std::string> names;
  std::vector<SyncValue> values;
  names.reserve(static_cast<std::size_t>(n));
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    names.push_back(st->column_name(i));
    auto v = read_sync_value(*st, i);
    if (!v) return std::unexpected(SyncError(v.error()));
    values.push_back(std::move(*v));
  }
  // The values are copied by now, so the cached statement is released before load_tx_info runs
  // others on the same connection.
  st->reset();

  for (ColChange& change : group.cols) {
    // emplace reports whether the pair is new: three columns stamped by device A at 7 add one
    // transaction, not three.
    if (txs.emplace(change.dev, change.seq).second) {
      auto info = load_tx_info(conn, change.dev, change.seq);
      if (!info) return std::unexpected(info.error());
      body.txs.push_back(std::move(*info));
    }
    // The value sent is the row's current one, not the one at the time of the stamp. Append-only
    // rows carry their values in the header instead, so val stays empty for them.
    if (!spec->append_only) {
      const SyncValue* v = find_value(names, values, change.col);
      change.val = v ? *v : SyncValue{};
    }
  }

  RowChange row{std::move(group.tbl), std::move(group.id), {}, std::move(group.cols)};
  if (spec->append_only) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The id already travels as the RowChange's own id.
      if (names[i] == "id") continue;
      row.header.emplace_back(names[i], values[i]);
    }
  } else {
    // Rows that can change send only their origin fields and immutable columns in the header, as
    // the rest travels per stamped column. A name the table lacks is added with an empty value.
    auto add = [&](std::string_view name) {
      const SyncValue* v = find_value(names, values, name);
      row.header.emplace_back(std::string(name), v ? *v : SyncValue{});
    };
    for (std::string_view name : kHeaderMeta) add(name);
    for (const vx::db::ColumnSpec& c : spec->columns)
      if (c.immutable) add(c.name);
  }

  for (const BlobColumn& b : kBlobColumns) {
    if (b.table != spec->name) continue;
    const SyncValue* v = find_value(names, values, b.column);
    const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
    if (!text) continue;
    // Two attachments with the same hash list it once in a body; a later body may list it again.
    bool listed = false;
    for (const std::string& name : body.blobs) listed = listed || name == *text;
    if (!listed) body.blobs.push_back(*text);
  }
  body.rows.push_back(std::move(row));
  return {};
}

namespace {

// The stamps of one origin device, open below and closed above: after 4 and up_to 7 cover 5, 6 and
// 7.
struct Range {
  std::string device;
  std::int64_t after = 0;
  std::int64_t up_to = 0;
};

// Binds device, after and up_to in the order the condition numbers them, so the second range fills
// ?4, ?5 and ?6. The ranges must be the same vector, in the same order, that built the condition.
SyncResult<void> bind_ranges(vx::db::Statement& st, const std::vector<Range>& ranges) {
  int index = 0;
  for (const Range& r : ranges) {
    vx::db::SqliteResult<void> b = st.bind_text(++index, r.device);
    if (b) b = st.bind_int64(++index, r.after);
    if (b) b = st.bind_int64(++index, r.up_to);
    if (!b) return std::unexpected(db_err(b.error()));
  }
  return {};
}

// The rows of every synced table, deleted ones included.
SyncResult<std::uint64_t> synced_rows(Connection& conn) {
  std::uint64_t rows = 0;
  for (const vx::db::TableSpec& spec : vx::db::TABLES) {
    auto st = conn.prepare("SELECT count(*) FROM " + std::string(spec.name));
    if (!st) return std::unexpected(db_err(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_err(row.error()));
    if (*row) rows += static_cast<std::uint64_t>(st->column_int64(0));
  }
  return rows;
}

// Everything of the extraction inside the open read transaction.
SyncResult<BatchHeader> extract_in_tx(Connection& conn, const std::optional<VersionVector>& peer_vv,
                                      const ExtractOptions& options, const OnHeader& on_header,
                                      const OnBody& on_body, std::int64_t now_ms) {
  auto local_vv = vx::db::load_version_vector(conn);
  if (!local_vv) return std::unexpected(SyncError(local_vv.error()));

  std::string device_id;
  {
    auto st = conn.cached("SELECT device_id FROM local_device");
    if (!st) return std::unexpected(db_err(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_err(row.error()));
    if (!*row) return std::unexpected(SyncError(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}})));
    device_id = st->column_text(0);
  }
  std::string org_id;
  {
    auto st = conn.cached("SELECT org_id FROM local_device");
    if (!st) return std::unexpected(db_err(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_err(row.error()));
    if (!*row) return std::unexpected(SyncError(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}})));
    if (st->column_is_null(0)) return std::unexpected(SyncError(DbError::forbidden("no organization")));
    org_id = st->column_text(0);
  }

  std::vector<Range> ranges;
  BatchHeader header;
  // With A:9 and B:4 here and A:6 and B:4 at the peer, only A gets a range, from 6 to 9. A device
  // the peer doesn't know starts at 0, and one where the peer is level or ahead is left out. Kinds
  // other than Delta ignore the peer's vector and start at 0.
  for (const auto& [device, local_seq] : *local_vv) {
    if (options.only_device && *options.only_device != device) continue;
    std::int64_t up_to = options.upto ? std::min(local_seq, *options.upto) : local_seq;
    std::int64_t after = 0;
    if (options.kind == BatchKind::Delta && peer_vv) {
      auto it = peer_vv->find(device);
      after = it == peer_vv->end() ? 0 : it->second;
    }
    if (up_to > after) {
      ranges.push_back(Range{device, after, up_to});
      // covers tells the receiver exactly which stretch of each device's history the batch holds.
      header.covers[device] = CoverRange{after, up_to};
    }
  }

  // A batch of every stamp reads the table in its own (tbl, row_id, col)
  // order, which is the order the rows are sent in: through the origin index
  // every stamp would first be sorted (and counted distinct) in memory, and
  // nothing sent until then. NOT INDEXED does not keep a table without rowids
  // off its other indexes, so the range terms are made unusable to them
  // (a unary plus). A narrower batch reads its ranges of the index.
  const bool whole = !options.only_device && std::ranges::all_of(ranges, [](const Range& r) { return r.after == 0; });
  const char* unindexed = whole ? "+" : "";
  std::string condition;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // The first range reads (origin_device = ?1 AND origin_seq > ?2 AND origin_seq <= ?3), with a
    // plus before each column name when the batch is whole.
    if (i) condition += " OR ";
    condition += std::string("(") + unindexed + "origin_device = ?" + std::to_string(3 * i + 1) + " AND " + unindexed +
                 "origin_seq > ?" + std::to_string(3 * i + 2) + " AND " + unindexed + "origin_seq <= ?" +
                 std::to_string(3 * i + 3) + ")";
  }
  if (ranges.empty()) condition = "0";

  // The rows in the ranges, counted exactly: on a large store a pass over
  // every stamp before the first body. A batch of every stamp with its
  // header last is estimated instead from the synced tables' rows, which
  // have stamps each (a small index apiece rather than every stamp).
  const auto count_rows = [&]() -> SyncResult<std::uint64_t> {
    if (ranges.empty()) return 0;
    if (whole && options.header_last) return synced_rows(conn);
    auto st = conn.prepare("SELECT count(*) FROM (SELECT DISTINCT tbl, row_id FROM sync_clock WHERE " +
                           condition + ")");
    if (!st) return std::unexpected(db_err(st.error()));
    if (auto b = bind_ranges(*st, ranges); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(db_err(row.error()));
    if (!*row) return std::unexpected(SyncError(DbError(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}})));
    return static_cast<std::uint64_t>(st->column_int64(0));
  };
  std::uint64_t row_count = 0;
  // A header sent first must already carry the exact count. With the header last, counting serves
  // only the caller's estimate and is skipped when no estimate callback is given.
  if (!options.header_last || options.estimate) {
    auto counted = count_rows();
    if (!counted) return std::unexpected(counted.error());
    if (options.header_last) options.estimate(*counted);
    else row_count = *counted;
  }

  header.format = 1;
  header.schema_version = kSchemaVersion;
  header.org_id = std::move(org_id);
  header.kind = options.kind;
  header.sender_device = std::move(device_id);
  header.sender_vv = *local_vv;
  header.created_at = now_ms;
  header.row_count = row_count;
  const auto send_header = [&]() -> SyncResult<BatchHeader> {
    if (auto r = on_header(header); !r) return std::unexpected(r.error());
    return header;
  };
  if (!options.header_last) {
    if (auto r = send_header(); !r) return std::unexpected(r.error());
  }
  // With nothing to send the header still goes out once, with a count of 0 and no body.
  if (ranges.empty()) return options.header_last ? send_header() : header;

  auto st = conn.prepare("SELECT tbl, row_id, col, hlc, origin_device, origin_seq FROM sync_clock WHERE " +
                         condition + " ORDER BY tbl, row_id");
  if (!st) return std::unexpected(db_err(st.error()));
  if (auto b = bind_ranges(*st, ranges); !b) return std::unexpected(b.error());

  BatchPayload body;
  TxSet txs;
  std::optional<RowGroup> group;
  std::uint64_t finished = 0;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(db_err(row.error()));
    if (!*row) break;
    // SQLite can store a value of another type than a column declares, so each one is checked
    // before it is read as text or integer.
    for (int c = 0; c < 5; ++c)
      if (st->column_storage(c) != StorageClass::Text) return std::unexpected(column_type());
    if (st->column_storage(5) != StorageClass::Integer) return std::unexpected(column_type());
    std::string tbl = st->column_text(0);
    std::string row_id = st->column_text(1);
    ColChange change{st->column_text(2), SyncValue{}, st->column_text(3), st->column_text(4), st->column_int64(5)};
    // The query is sorted by table and row id, so the stamps of one row arrive together and a new
    // key means the previous row is complete. Unsorted, one row could be split over several
    // RowChanges.
    if (group && group->tbl == tbl && group->id == row_id) {
      group->cols.push_back(std::move(change));
      continue;
    }
    if (group) {
      if (auto r = extract_transactions(conn, std::move(*group), body, txs); !r) return std::unexpected(r.error());
      ++finished;
      // Emptied together: each body carries the transactions its own rows refer to, so a
      // transaction already sent with an earlier body is listed again if this one needs it.
      if (body.rows.size() >= kBodyRows) {
        if (auto r = on_body(std::move(body)); !r) return std::unexpected(r.error());
        body = BatchPayload{};
        txs.clear();
      }
    }
    group = RowGroup{std::move(tbl), std::move(row_id), {}};
    group->cols.push_back(std::move(change));
  }
  // The last row has no following key to close it, so it is finished here.
  if (group) {
    if (auto r = extract_transactions(conn, std::move(*group), body, txs); !r) return std::unexpected(r.error());
    ++finished;
  }
  // Empty when the last full body went out with no row after it, or when no stamp was found; an
  // empty body is not sent.
  if (!body.rows.empty()) {
    if (auto r = on_body(std::move(body)); !r) return std::unexpected(r.error());
  }
  if (options.header_last) {
    // Replaces the 0 set earlier with the number of rows that went out, as the earlier count was
    // at most an estimate.
    header.row_count = finished;
    return send_header();
  }
  // The receiver already holds a header promising row_count rows, so a different total has to fail
  // the batch.
  if (finished != row_count) return std::unexpected(SyncError::internal("sync snapshot was inconsistent"));
  return header;
}

}  // namespace

SyncResult<BatchHeader> extract_delta(vx::db::Db& db, const std::optional<VersionVector>& peer_vv,
                                      const ExtractOptions& options, const OnHeader& on_header,
                                      const OnBody& on_body) {
  // The database's own time, so a computer whose clock runs ahead stamps its batches so.
  const std::int64_t now_ms = vx::db::db_now_ms(db);
  // Ends the transaction whatever the outcome. SQLite may have rolled back by itself after an
  // error, hence the in_transaction tests. The extraction's own error is kept, while a failed
  // COMMIT turns a good result into an error.
  const auto finish = [](Connection& conn, SyncResult<BatchHeader> result) -> SyncResult<BatchHeader> {
    if (!result) {
      if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
      return result;
    }
    if (auto r = conn.exec("COMMIT"); !r) {
      if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
      return std::unexpected(db_err(r.error()));
    }
    return result;
  };
  // A batch of the whole store, or one its caller asks a snapshot for, reads
  // on a connection of its own: on the shared reading connection every other
  // read would wait the whole extraction out.
  if (options.own_snapshot || options.kind != BatchKind::Delta || !peer_vv) {
    // No BEGIN follows here, yet finish runs COMMIT, so this connection has to arrive with its
    // read transaction open.
    auto snapshot = db.open_snapshot_reader();
    if (!snapshot) return std::unexpected(SyncError(snapshot.error()));
    return finish(**snapshot, extract_in_tx(**snapshot, peer_vv, options, on_header, on_body, now_ms));
  }
  // The guard is held until the extraction ends, callbacks included, so the shared reading
  // connection stays taken throughout. The deferred transaction fixes its view of the data at the
  // first read, which is the version vector.
  vx::db::ConnGuard conn = db.lock_reader();
  if (auto r = conn->exec("BEGIN DEFERRED"); !r) return std::unexpected(db_err(r.error()));
  return finish(*conn, extract_in_tx(*conn, peer_vv, options, on_header, on_body, now_ms));
}

}  // namespace vx::sync
