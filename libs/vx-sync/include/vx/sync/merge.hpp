#pragma once
// The per-column merge of incoming changes by hybrid logical clock and its
// bookkeeping: the local row, whether two writes were concurrent (from their
// authors' version vectors), the audit record of a concurrent value that lost,
// the creation header that several devices may have written under one id,
// the clock entries, and the version vector raised from a batch's covers.
// Runs inside the write transaction of a batch apply, on its thread, while
// _write_ctx says a remote change is applied (the triggers stamp nothing).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/apply_state.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

// The apply's write transaction and the handle behind it.
struct ApplyTx {
  vx::db::Db& db;
  vx::db::WriteTx& tx;
};

using LocalRow = std::unordered_map<std::string, SyncValue>;

// The row of `row_id` through the prepared "SELECT * ... WHERE id = ?1"; none
// when there is no such row.
vx::db::DbResult<std::optional<LocalRow>> load_local_row(vx::db::Statement& query, std::string_view row_id);

// Whether neither author had seen the other's write. One device is never
// concurrent with itself; an author without a known vector never concurrent.
vx::db::DbResult<bool> is_concurrent(ApplyState& state, vx::db::Connection& conn, const Author& incoming,
                                     const Author& local);

// The author's vector: from the current body, the cache, then sync_tx.
vx::db::DbResult<std::optional<VersionVector>> author_version_vector(ApplyState& state, vx::db::Connection& conn,
                                                                     const Author& author);

// The author's user: from the current body, then sync_tx.
vx::db::DbResult<std::optional<std::string>> author_user(ApplyState& state, vx::db::Connection& conn,
                                                         const Author& author);

// The JSON text under which a lost value is kept.
std::string lost_value_json(const SyncValue& value);

// Keeps a value that lost against a concurrent write as a 'conflict_lost'
// audit row, the same id on every device; a row already there counts nothing.
vx::db::DbResult<void> record_lost_value(ApplyTx& atx, ApplyState& state, std::string_view table,
                                         std::string_view row_id, std::string_view column, const SyncValue& value,
                                         std::string_view hlc, std::string_view device);

// The apply's one local stamp, taken at the first local write.
vx::db::DbResult<std::pair<std::string, std::int64_t>> apply_local_stamp(ApplyTx& atx, ApplyState& state);

vx::db::DbResult<std::optional<std::string>> clock_hlc(vx::db::Connection& conn, std::string_view table,
                                                       std::string_view row_id, std::string_view column);

struct ClockEntry {
  std::string hlc;
  std::string device;
  std::int64_t seq = 0;
};

// A row's clock entries by column.
using RowClocks = std::map<std::string, ClockEntry, std::less<>>;

// Every clock entry of one row, in one query.
vx::db::DbResult<RowClocks> load_row_clocks(vx::db::Connection& conn, std::string_view table, std::string_view row_id);

// The row's newest clock but its creation clock once `written` (in order) has
// replaced entries of `before`; none when the row has no other clock.
std::optional<ClockEntry> newest_clock_after(const RowClocks& before, std::span<const ColChange* const> written);

// Merges one change of a table that is not append-only.
SyncResult<void> merge_remote_changes(ApplyTx& atx, ApplyState& state, const vx::db::TableSpec& spec,
                                      const RowChange& row);

// Raises sync_vv from `covers` (this device skipped); a range that starts
// beyond what this device holds is a gap and raises nothing.
vx::db::DbResult<void> raise_version_vector(ApplyTx& atx, const BatchHeader& header, ApplyState& state);

}  // namespace vx::sync
