#pragma once
// The local write inside a batch apply: a fresh stamp and origin sequence,
// _write_ctx switched from the remote apply to a local write of this device
// without a user, the hook's writes on a local WriteTx, then the tables merged
// into the apply's set, the transaction recorded and the context switched back.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db::hooks {

// A UUID in any of its usual text forms: hyphenated, 32 plain hex digits, in
// braces or as a URN, either case.
std::optional<vx::core::Uuid> parse_uuid_any_form(std::string_view text);

struct LocalStamp {
  std::string hlc;
  std::int64_t now_ms = 0;
  std::int64_t origin_seq = 0;
};

// Takes the stamp and switches _write_ctx to the local write with `source`.
DbResult<LocalStamp> open_hook_scope(Db& db, Connection& conn, WriteSource source);

// Merges `local`'s tables into `outer`, records the transaction and, when
// that succeeded, switches back to the remote apply. The first error wins.
DbResult<void> close_hook_scope(WriteTx& outer, WriteTx& local, const LocalStamp& stamp, DbResult<void> writes);

// Runs `writes(WriteTx& local)` inside one hook write scope.
template <class F>
DbResult<void> with_hook_write_scope(Db& db, WriteTx& outer, WriteSource source, F&& writes) {
  auto stamp = open_hook_scope(db, outer.conn, source);
  if (!stamp) return std::unexpected(stamp.error());
  WriteTx local{outer.org_id, db.device_id(), stamp->hlc, std::nullopt, outer.conn, stamp->now_ms, {}};
  DbResult<void> r = writes(local);
  return close_hook_scope(outer, local, *stamp, std::move(r));
}

// Runs a prepared statement with one text parameter and gives column 0 of
// every row as text.
DbResult<std::vector<std::string>> text_column(Statement& st, std::string_view param);

}  // namespace vx::db::hooks
