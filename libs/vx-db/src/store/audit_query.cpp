#include "vx/db/store/audit_query.hpp"

#include <string_view>

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

DbResult<AuditEntry> next_audit_row(const Statement& st) {
  using namespace column_read;
  AuditEntry e;
  auto req = [&](int col, std::string& out) -> DbResult<void> {
    auto v = required_text(st, col);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  auto opt = [&](int col, std::optional<std::string>& out) -> DbResult<void> {
    auto v = nonempty_text(st, col);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
  };
  auto at = required_int(st, 1);
  if (!at) return std::unexpected(at.error());
  e.at = *at;
  for (auto r : {req(0, e.id), opt(2, e.user_id), opt(3, e.username), req(4, e.device_id), opt(5, e.device_name),
                 req(6, e.tbl), req(7, e.row_id), req(8, e.op), opt(9, e.field), opt(10, e.old_value),
                 opt(11, e.new_value), req(12, e.source)}) {
    if (!r) return std::unexpected(r.error());
  }
  return e;
}

}  // namespace

DbResult<std::vector<AuditEntry>> list_audit(Db& db, const AuditFilter& f) {
  std::string sql =
      "SELECT a.id, a.created_at, a.created_by_user, u.username, a.created_by_device, d.name, a.tbl, a.row_id, a.op, "
      "a.field, a.old_value, a.new_value, a.source FROM audit_log a LEFT JOIN users u ON u.id = a.created_by_user "
      "LEFT JOIN devices d ON d.id = a.created_by_device WHERE 1 = 1";
  std::vector<SqlValue> params;
  auto add = [&](SqlValue v) {
    params.push_back(std::move(v));
    return "?" + std::to_string(params.size());
  };
  if (f.tbl) sql += " AND a.tbl = " + add(*f.tbl);
  if (f.row_id) sql += " AND a.row_id = " + add(*f.row_id);
  if (f.user_id) sql += " AND a.created_by_user = " + add(*f.user_id);
  if (f.before && f.before_id) {
    // The keyset of the query's own order: the rest of the cut transaction,
    // then everything older.
    const std::string at = add(*f.before);
    const std::string id = add(*f.before_id);
    sql += " AND a.created_at <= " + at + " AND (a.created_at < " + at + " OR a.id < " + id + ")";
  } else if (f.before) {
    sql += " AND a.created_at < " + add(*f.before);
  }
  const std::uint32_t limit = std::min(f.limit.value_or(AUDIT_DEFAULT_LIMIT), AUDIT_MAX_LIMIT);
  sql += " ORDER BY a.created_at DESC, a.id DESC LIMIT " + add(static_cast<std::int64_t>(limit));

  auto conn = db.lock_reader();
  auto st = conn->cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto b = bind_sql_value(*st, static_cast<int>(i) + 1, params[i]); !b) {
      return std::unexpected(db_error_from_sqlite(b.error()));
    }
  }
  std::vector<AuditEntry> out;
  while (true) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto e = next_audit_row(*st);
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace vx::db
