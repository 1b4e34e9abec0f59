#pragma once
// Change extraction for a peer: every column stamp of sync_clock whose
// transaction the peer has not seen (chosen by version vector), grouped by
// row, with the row's current values and the transactions that wrote them,
// handed over as one batch header and then bodies of at most 4000 rows. Only
// reads, inside one deferred transaction, so it runs beside local writes and
// applies: a batch of the whole store (or one asked for with `own_snapshot`)
// on a read snapshot of its own, beside every other read too; a narrower one
// on the reading connection, whose mutex it holds through the callbacks.
// Thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "vx/db/store/db.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

inline constexpr std::size_t kBodyRows = 4000;
inline constexpr std::int64_t kSchemaVersion = 20;

struct ExtractOptions {
  std::optional<std::int64_t> upto;         // caps every range's upper bound
  std::optional<std::string> only_device;   // restricts the ranges to this origin device
  BatchKind kind = BatchKind::Delta;        // only Delta reads the peer's vector
  // The header after the last body instead of before the first, its row
  // count the rows sent, so no pass counts the rows before the first body
  // goes (for a writer that can put the header in front afterwards).
  // `estimate` then hears, before the first body, the rows the batch will
  // most likely hold: for a batch of every stamp the synced tables' row
  // counts, otherwise the exact count of the rows in its ranges.
  bool header_last = false;
  std::function<void(std::uint64_t rows)> estimate = {};
  // Reads on a snapshot of its own even for a delta (a file export, whose
  // delta may span months of a clinic's work).
  bool own_snapshot = false;
};

using OnHeader = std::function<SyncResult<void>(const BatchHeader&)>;
using OnBody = std::function<SyncResult<void>(BatchPayload&&)>;

// The (origin device, origin sequence) pairs whose TxInfo a body holds.
using TxSet = std::set<std::pair<std::string, std::int64_t>>;

// The stamps of one row that a batch sends; `val` of each change is Null.
struct RowGroup {
  std::string tbl;
  std::string id;
  std::vector<ColChange> cols;
};

// Completes one row into `body`: its current values, its header, the TxInfo
// of each transaction the body does not list yet and its blob names. A row
// gone from its table gives its table and id with empty lists. Inside the
// caller's read transaction on `conn`.
SyncResult<void> extract_transactions(vx::db::Connection& conn, RowGroup group, BatchPayload& body, TxSet& txs);

// The batch that brings a peer holding `peer_vv` up to date. `on_header` is
// called exactly once, before any body (after the last with `header_last`);
// neither callback after a failure.
// Returns the header that `on_header` saw.
SyncResult<BatchHeader> extract_delta(vx::db::Db& db, const std::optional<VersionVector>& peer_vv,
                                      const ExtractOptions& options, const OnHeader& on_header,
                                      const OnBody& on_body);

}  // namespace vx::sync
