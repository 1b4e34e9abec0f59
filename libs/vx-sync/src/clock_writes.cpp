#include "vx/sync/clock_writes.hpp"

#include <algorithm>

namespace vx::sync {

namespace {

using vx::db::SqliteResult;

// Entries to one statement: 6 bound values each stay far below SQLite's limit.
constexpr std::size_t kGroup = 64;

std::string row_key(std::string_view table, std::string_view row_id) {
  std::string key;
  key.reserve(table.size() + 1 + row_id.size());
  key.append(table).push_back('\0');
  key.append(row_id);
  return key;
}

std::string insert_sql(std::size_t n) {
  std::string sql = "INSERT OR REPLACE INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) VALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) sql += ", ";
    sql += "(?, ?, ?, ?, ?, ?)";
  }
  return sql;
}

}  // namespace

void ClockWrites::add(std::string_view table, std::string_view row_id, const ColChange& change) {
  entries_.push_back(Entry{table, row_id, change.col, change.hlc, change.dev, change.seq});
  rows_.insert(row_key(table, row_id));
}

void ClockWrites::add_owned(std::string_view table, std::string row_id, ColChange change) {
  const std::string& id = owned_row_ids_.emplace_back(std::move(row_id));
  add(table, id, owned_changes_.emplace_back(std::move(change)));
}

bool ClockWrites::holds_row(std::string_view table, std::string_view row_id) const {
  return !rows_.empty() && rows_.contains(row_key(table, row_id));
}

vx::db::DbResult<void> ClockWrites::flush(vx::db::Connection& conn) {
  // In key order; of equal keys the one added last, as writing them one
  // after another would leave.
  auto before = [](const Entry& a, const Entry& b) {
    if (a.table != b.table) return a.table < b.table;
    if (a.row_id != b.row_id) return a.row_id < b.row_id;
    return a.col < b.col;
  };
  // A batch comes in key order already; sorting is then a waste.
  if (!std::is_sorted(entries_.begin(), entries_.end(), before))
    std::stable_sort(entries_.begin(), entries_.end(), before);
  std::vector<const Entry*> kept;
  kept.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i + 1 < entries_.size()) {
      const Entry& next = entries_[i + 1];
      if (next.table == e.table && next.row_id == e.row_id && next.col == e.col) continue;
    }
    kept.push_back(&e);
  }
  for (std::size_t done = 0; done < kept.size(); done += kGroup) {
    const std::size_t n = std::min(kGroup, kept.size() - done);
    if (sql_.size() <= n) sql_.resize(n + 1);
    if (sql_[n].empty()) sql_[n] = insert_sql(n);
    auto st = conn.cached(sql_[n]);
    if (!st) return std::unexpected(vx::db::db_error_from_sqlite(std::move(st.error())));
    SqliteResult<void> b;
    int at = 0;
    for (std::size_t i = 0; i < n && b; ++i) {
      const Entry& e = *kept[done + i];
      // The held texts outlive the statement's run.
      b = st->bind_text_kept(++at, e.table);
      if (b) b = st->bind_text_kept(++at, e.row_id);
      if (b) b = st->bind_text_kept(++at, e.col);
      if (b) b = st->bind_text_kept(++at, e.hlc);
      if (b) b = st->bind_text_kept(++at, e.device);
      if (b) b = st->bind_int64(++at, e.seq);
    }
    if (b) b = st->run();
    if (!b) return std::unexpected(vx::db::db_error_from_sqlite(std::move(b.error())));
  }
  entries_.clear();
  owned_row_ids_.clear();
  owned_changes_.clear();
  rows_.clear();
  return {};
}

}  // namespace vx::sync
