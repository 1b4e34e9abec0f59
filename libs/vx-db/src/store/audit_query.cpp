#include "vx/db/store/audit_query.hpp"

#include <map>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/core/ids.hpp"
#include "vx/db/store/column_read.hpp"
#include "vx/db/store/registry.hpp"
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

// How deep a value is searched for ids: a column may hold JSON as text (the
// alerts an acknowledgement saw), whose members may hold more.
constexpr int kNestedJsonDepth = 4;

// Labels of rows that have no trash label but that other rows name.
constexpr std::pair<std::string_view, std::string_view> kReferenceLabels[] = {
    {"devices", "t.name"},
    {"appointments",
     "coalesce((SELECT coalesce(CAST(p.file_number AS TEXT) || ' - ', '') || coalesce(p.name_ar, p.name_en) FROM "
     "patients p WHERE p.id = t.patient_id), t.walkin_name)"},
    {"performed_procedures",
     "(SELECT coalesce(c.name_ar, c.name_en) FROM procedures_catalog c WHERE c.id = t.procedure_id)"},
};

// One statement over every labelled table, the ids given as a JSON array in ?1;
// each table is reached through its primary key.
const std::string& row_labels_sql() {
  static const std::string sql = [] {
    std::string out;
    const auto part = [&](std::string_view table, std::string_view label) {
      if (!out.empty()) out += " UNION ALL ";
      out += "SELECT t.id, (";
      out += label;
      out += ") FROM \"";
      out += table;
      out += "\" t WHERE t.id IN (SELECT value FROM json_each(?1))";
    };
    for (const TableSpec& t : TABLES)
      if (t.label) part(t.name, *t.label);
    for (const auto& [table, label] : kReferenceLabels) part(table, label);
    return out;
  }();
  return sql;
}

void collect_ids(const nlohmann::json& value, int depth, std::vector<std::string>& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // A UUID in its text form, the shape of every row identifier.
    if (vx::core::parse_uuid(text)) {
      out.push_back(text);
    } else if (depth < kNestedJsonDepth && !text.empty() && (text.front() == '{' || text.front() == '[')) {
      const auto nested = nlohmann::json::parse(text, nullptr, false);
      if (!nested.is_discarded()) collect_ids(nested, depth + 1, out);
    }
  } else if (value.is_structured()) {
    for (const auto& member : value) collect_ids(member, depth + 1, out);
  }
}

// The ids an entry's values name, each once, in the order met.
std::vector<std::string> ids_named_by(const AuditEntry& e) {
  std::vector<std::string> found;
  for (const auto* stored : {&e.old_value, &e.new_value}) {
    if (!*stored) continue;
    const auto value = nlohmann::json::parse(**stored, nullptr, false);
    if (!value.is_discarded()) collect_ids(value, 0, found);
  }
  std::vector<std::string> distinct;
  for (auto& id : found)
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(std::move(id));
  return distinct;
}

using TextsById = std::map<std::string, std::string, std::less<>>;

// The second column of `sql`'s rows by their first, the ids given to it as a
// JSON array in ?1; rows whose text is NULL or empty are left out.
DbResult<TextsById> texts_by_id(Connection& conn, const std::string& sql, const std::set<std::string>& ids) {
  TextsById out;
  if (ids.empty()) return out;
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, nlohmann::json(ids).dump()); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  while (true) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = column_read::required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    auto text = column_read::nonempty_text(*st, 1);
    if (!text) return std::unexpected(text.error());
    if (*text) out.emplace(std::move(*id), std::move(**text));
  }
  return out;
}

// Fills each entry's labels with one statement for the whole page.
DbResult<void> label_named_rows(Connection& conn, std::vector<AuditEntry>& entries) {
  std::vector<std::vector<std::string>> named;
  named.reserve(entries.size());
  std::set<std::string> wanted;
  for (const auto& e : entries) {
    named.push_back(ids_named_by(e));
    for (const auto& id : named.back()) {
      if (wanted.size() >= AUDIT_MAX_LABELLED_IDS) break;
      wanted.insert(id);
    }
  }
  auto labels = texts_by_id(conn, row_labels_sql(), wanted);
  if (!labels) return std::unexpected(labels.error());
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (const auto& id : named[i])
      if (auto it = labels->find(id); it != labels->end()) entries[i].labels.push_back({id, it->second});
  return {};
}

// A settings row is one key and its value, and an update names only the
// value: each entry of such a row gets the key its live row holds, with one
// statement for the whole page.
DbResult<void> name_settings_rows(Connection& conn, std::vector<AuditEntry>& entries) {
  static const std::string sql =
      "SELECT id, key FROM org_settings WHERE deleted_at IS NULL AND id IN (SELECT value FROM json_each(?1))";
  std::set<std::string> wanted;
  for (const auto& e : entries)
    if (e.tbl == "org_settings") wanted.insert(e.row_id);
  auto keys = texts_by_id(conn, sql, wanted);
  if (!keys) return std::unexpected(keys.error());
  for (auto& e : entries) {
    if (e.tbl != "org_settings") continue;
    if (auto it = keys->find(e.row_id); it != keys->end()) e.setting_key = it->second;
  }
  return {};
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
  if (auto labelled = label_named_rows(*conn, out); !labelled) return std::unexpected(labelled.error());
  if (auto named = name_settings_rows(*conn, out); !named) return std::unexpected(named.error());
  return out;
}

}  // namespace vx::db
