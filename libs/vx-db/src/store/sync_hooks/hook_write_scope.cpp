/*
 * Surrounds a hook's writes with a switch of _write_ctx, and holds two helpers for UUID text and
 * one-column queries. open_hook_scope and close_hook_scope form a pair: what the first puts into
 * _write_ctx stays in force until the second restores the remote apply.
 */
#include "hook_write_scope.hpp"

#include <cctype>

#include "vx/db/store/hlc.hpp"
#include "vx/db/store/version_vector.hpp"

namespace vx::db::hooks {

namespace {

// The prefix must be in lower case, since only the text is lowered.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<vx::core::Uuid> parse_uuid_any_form(std::string_view text) {
  if (starts_with_ci(text, "urn:uuid:")) text.remove_prefix(9);
  else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  if (text.size() == 32) {
    std::string h(text);
    // Inserted from the back, so that the earlier offsets still hold: the hyphens end up at 8, 13,
    // 18 and 23 of 36 characters.
    h.insert(20, 1, '-');
    h.insert(16, 1, '-');
    h.insert(12, 1, '-');
    h.insert(8, 1, '-');
    return vx::core::parse_uuid(h);
  }
  return vx::core::parse_uuid(text);
}

DbResult<LocalStamp> open_hook_scope(Db& db, Connection& conn, WriteSource source) {
  auto stamp = next_write_stamp(db, conn);
  if (!stamp) return std::unexpected(stamp.error());
  auto clock = parse_hlc(stamp->first);
  if (!clock) return std::unexpected(DbError(clock.error()));
  LocalStamp out{stamp->first, static_cast<std::int64_t>(clock->wall), stamp->second};
  auto st = conn.cached(
      "UPDATE _write_ctx SET user_id = NULL, hlc = ?1, now_ms = ?2, origin_seq = ?3, applying_remote = 0, "
      "source = ?4");
  VX_DB_CHECK(st);
  SqliteResult<void> b = st->bind_text(1, out.hlc);
  // Each bind runs only if the one before succeeded, so one check after run covers the whole
  // chain.
  if (b) b = st->bind_int64(2, out.now_ms);
  if (b) b = st->bind_int64(3, out.origin_seq);
  if (b) b = st->bind_text(4, write_source_text(source));
  if (b) b = st->run();
  VX_DB_CHECK(b);
  return out;
}

// Runs after failed writes too: merging and recording still take place, and only then is the
// writes' error returned.
DbResult<void> close_hook_scope(WriteTx& outer, WriteTx& local, const LocalStamp& stamp, DbResult<void> writes) {
  for (const std::string& t : local.touched) touch_table(outer, t);
  DbResult<void> recorded = record_sync_tx(outer.conn, local.device_id, stamp.origin_seq, std::nullopt);
  DbResult<void> back;
  if (recorded) {
    if (auto r = outer.conn.exec("UPDATE _write_ctx SET applying_remote = 1, source = 'sync'"); !r)
      back = std::unexpected(sqlite_err(r.error()));  // kept, not returned: the writes' own error comes first
  }
  if (!writes) return writes;
  if (!recorded) return recorded;
  return back;
}

// Needs a statement that is fresh or reset, as it binds before it steps.
DbResult<std::vector<std::string>> text_column(Statement& st, std::string_view param) {
  VX_DB_TRY(st.bind_text(1, param));
  std::vector<std::string> out;
  for (;;) {
    auto row = st.step();
    VX_DB_CHECK(row);
    if (!*row) return out;
    out.push_back(st.column_text(0));
  }
}

}  // namespace vx::db::hooks
