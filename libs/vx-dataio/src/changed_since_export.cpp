/*
 * Answers from sets held in memory whether a stored value is newer than an export. The load steps
 * each run one query and fill their own sets, in whatever order the caller runs them. After that
 * changed() touches no database, and before it the answer is false.
 */
#include "changed_since_export.hpp"

#include "vx/db/store/hlc.hpp"

namespace vx::dataio {

namespace {

DbError statement_error(SqliteError e) { return DbError(std::move(e)); }

// Runs `st` to its end, giving each row to `take`.
template <class F>
DbResult<void> each_row(Statement& st, F&& take) {
  // A failed step ends the run with its error, but the rows taken before it stay in the caller's
  // set.
  for (;;) {
    auto more = st.step();
    if (!more) return std::unexpected(statement_error(more.error()));
    if (!*more) return {};
    take(st);
  }
}

}  // namespace

// The extra millisecond keeps a stamp from the export's own millisecond out: an export at 1000
// makes the prefix of 1001. A negative time leaves the prefix empty, as the cast to unsigned would
// turn it into a huge one.
ChangedSinceExport::ChangedSinceExport(const SheetSpec& spec, std::int64_t exported_at_ms)
    : table_(spec.table), exported_at_ms_(exported_at_ms) {
  // Every stamp whose text sorts at or after this prefix has a wall after the export.
  if (exported_at_ms >= 0)
    if (auto prefix = vx::db::hlc_wall_prefix(static_cast<std::uint64_t>(exported_at_ms) + 1)) late_prefix_ = *prefix;
}

// The NUL keeps pairs apart that would join to the same text, such as "a" with "bc" and "ab" with
// "c".
std::string ChangedSinceExport::key(std::string_view id, std::string_view column) {
  std::string k(id);
  k.push_back('\0');
  k.append(column);
  return k;
}

// Phones are judged by patient alone. For other columns a late clock decides first. A row updated
// since the export counts as changed only in columns without a clock: one whose clock is known but
// not late was left alone by that update.
bool ChangedSinceExport::changed(std::string_view id, std::string_view write_column) const {
  if (write_column == "phones") return phones_changed_.contains(std::string(id));
  const std::string k = key(id, write_column);
  if (late_clocks_.contains(k)) return true;
  return updated_rows_.contains(std::string(id)) && !known_clocks_.contains(k);
}

DbResult<void> ChangedSinceExport::load_late_clocks(Connection& conn) {
  // Every text sorts at or after an empty one, so without this return each stamp would count as
  // late.
  if (late_prefix_.empty()) return {};
  auto st = conn.cached("SELECT row_id, col FROM sync_clock WHERE tbl = ?1 AND hlc >= ?2");
  if (!st) return std::unexpected(statement_error(st.error()));
  if (auto b = st->bind_text(1, table_); !b) return std::unexpected(statement_error(b.error()));
  if (auto b = st->bind_text(2, late_prefix_); !b) return std::unexpected(statement_error(b.error()));
  return each_row(*st, [&](Statement& row) { late_clocks_.insert(key(row.column_text(0), row.column_text(1))); });
}

DbResult<void> ChangedSinceExport::load_updated_rows(Connection& conn) {
  // The left join keeps updated rows that have no clock, with a null column. A row with several
  // clocks comes back once per clock, and the set absorbs the repeated id.
  auto st = conn.cached("SELECT t.id, c.col FROM \"" + table_ +
                        "\" t LEFT JOIN sync_clock c ON c.tbl = ?1 AND c.row_id = t.id WHERE t.updated_at > ?2");
  if (!st) return std::unexpected(statement_error(st.error()));
  if (auto b = st->bind_text(1, table_); !b) return std::unexpected(statement_error(b.error()));
  if (auto b = st->bind_int64(2, exported_at_ms_); !b) return std::unexpected(statement_error(b.error()));
  return each_row(*st, [&](Statement& row) {
    std::string id = row.column_text(0);
    // The key is built before the id is moved away on the next step.
    if (!row.column_is_null(1)) known_clocks_.insert(key(id, row.column_text(1)));
    updated_rows_.insert(std::move(id));
  });
}

DbResult<void> ChangedSinceExport::load_late_phones(Connection& conn) {
  if (table_ != "patients") return {};
  auto st = conn.cached(
      "SELECT DISTINCT patient_id FROM patient_phones WHERE patient_id IS NOT NULL AND (hlc >= ?1 OR updated_at > ?2)");
  if (!st) return std::unexpected(statement_error(st.error()));
  // Without a prefix no stamp is later; "~" sorts after every hex digit.
  if (auto b = st->bind_text(1, late_prefix_.empty() ? std::string("~") : late_prefix_); !b)
    return std::unexpected(statement_error(b.error()));
  if (auto b = st->bind_int64(2, exported_at_ms_); !b) return std::unexpected(statement_error(b.error()));
  return each_row(*st, [&](Statement& row) { phones_changed_.insert(row.column_text(0)); });
}

}  // namespace vx::dataio
