#include "vx/db/store/triggers.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// Names of all generated and hand-written triggers hold this.
constexpr std::string_view kTriggerMarker = "__vx_";

// json_object takes two arguments per member; 50 members per call stays well
// below SQLite's default limit of 127 function arguments.
constexpr std::size_t kSnapshotGroup = 50;

constexpr std::string_view kAuditColumns =
    "id, org_id, created_at, created_by_user, created_by_device, updated_at, updated_by_user, "
    "updated_by_device, hlc, deleted_at, tbl, row_id, op, field, old_value, new_value, source";

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string quote_text(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string trigger_head(const TableSpec& t, std::string_view suffix, std::string_view timing) {
  std::string s = "CREATE TRIGGER ";
  s += quote_ident(std::string(t.name) + std::string(kTriggerMarker) + std::string(suffix));
  s += ' ';
  s += timing;
  s += " ON ";
  s += quote_ident(t.name);
  s += '\n';
  return s;
}

constexpr std::string_view kLocalOnly = "WHEN (SELECT applying_remote FROM _write_ctx) = 0\n";
constexpr std::string_view kNoContext =
    "  SELECT RAISE(ABORT, 'vx: no write context') WHERE NOT EXISTS (SELECT 1 FROM _write_ctx);\n";

// The audit value of a column of row `row` ("NEW" or "OLD"), as JSON text.
std::string audit_value(const ColumnSpec& c, std::string_view row) {
  if (c.secret) return "json_quote('[redacted]')";
  const std::string ref = std::string(row) + "." + quote_ident(c.name);
  if (c.kind == ColumnKind::blob) return "json_quote(hex(" + ref + "))";
  return "json_quote(" + ref + ")";
}

// What audit_value quotes, for a list whose rows are quoted later. The unary
// plus makes the value a plain expression: a list names a column after a
// bare column reference in its first row, and `columnN` would not be found.
// A blob's hex text is made only when `changed` holds.
std::string audit_input(const ColumnSpec& c, std::string_view row, std::string_view changed) {
  if (c.secret) return "'[redacted]'";
  const std::string ref = std::string(row) + "." + quote_ident(c.name);
  if (c.kind == ColumnKind::blob) return "iif(" + std::string(changed) + ", hex(" + ref + "), NULL)";
  return "+" + ref;
}

// INSERT ... SELECT of one audit entry; the caller appends the WHERE clause.
std::string audit_insert(const TableSpec& t, std::string_view op, std::string_view field, std::string_view old_value,
                         std::string_view new_value) {
  std::string s = "  INSERT INTO audit_log (";
  s += kAuditColumns;
  s += ")\n  SELECT vx_uuid7(), w.org_id, w.now_ms, w.user_id, w.device_id, w.now_ms, w.user_id, w.device_id, w.hlc, NULL, ";
  s += quote_text(t.name);
  s += ", NEW.id, ";
  s += op;
  s += ", ";
  s += field;
  s += ", ";
  s += old_value;
  s += ", ";
  s += new_value;
  s += ", w.source\n    FROM _write_ctx w";
  return s;
}

// INSERT OR REPLACE of clock stamps; `col_expr` is the column name, read
// from `extra_from` when that adds a list of names to the FROM clause.
std::string stamp_insert(const TableSpec& t, std::string_view col_expr, std::string_view extra_from) {
  std::string s = "  INSERT OR REPLACE INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq)\n  SELECT ";
  s += quote_text(t.name);
  s += ", NEW.id, ";
  s += col_expr;
  s += ", w.hlc, w.device_id, w.origin_seq\n    FROM _write_ctx w";
  s += extra_from;
  return s;
}

// The insert snapshot: one member per registry column, in registry order.
// Groups after the first are added with json_insert rather than json_patch: a
// merge patch drops members whose value is null, and the snapshot must keep
// every column.
std::string snapshot(const TableSpec& t) {
  if (t.columns.empty()) return "json_object()";
  std::string s = "json_object(";
  const std::size_t first = std::min(t.columns.size(), kSnapshotGroup);
  for (std::size_t i = 0; i < first; ++i) {
    if (i) s += ", ";
    s += quote_text(t.columns[i].name) + ", " + audit_value(t.columns[i], "NEW");
  }
  s += ")";
  for (std::size_t start = kSnapshotGroup; start < t.columns.size(); start += kSnapshotGroup) {
    std::string group = "json_insert(" + s;
    const std::size_t end = std::min(t.columns.size(), start + kSnapshotGroup);
    for (std::size_t i = start; i < end; ++i) {
      group += ", " + quote_text("$." + quote_ident(t.columns[i].name)) + ", " + audit_value(t.columns[i], "NEW");
    }
    s = group + ")";
  }
  return s;
}

std::string bi_trigger(const TableSpec& t) {
  std::string s = trigger_head(t, "bi", "BEFORE INSERT");
  s += "BEGIN\n";
  s += kNoContext;
  s +=
      "  SELECT RAISE(ABORT, 'vx: metadata does not match write context')\n"
      "    FROM _write_ctx w\n"
      "   WHERE w.applying_remote = 0\n"
      "     AND (NEW.org_id IS NOT w.org_id\n"
      "          OR NEW.created_at IS NOT w.now_ms\n"
      "          OR NEW.created_by_user IS NOT w.user_id\n"
      "          OR NEW.created_by_device IS NOT w.device_id\n"
      "          OR NEW.updated_at IS NOT w.now_ms\n"
      "          OR NEW.updated_by_user IS NOT w.user_id\n"
      "          OR NEW.updated_by_device IS NOT w.device_id\n"
      "          OR NEW.hlc IS NOT w.hlc\n"
      "          OR NEW.deleted_at IS NOT NULL);\n";
  s += "END";
  return s;
}

std::string ai_trigger(const TableSpec& t) {
  std::string s = trigger_head(t, "ai", "AFTER INSERT");
  s += kLocalOnly;
  s += "BEGIN\n";
  if (t.append_only) {
    s += stamp_insert(t, "'*'", "");
  } else {
    // One statement for all tracked columns: the context crossed with the names.
    std::string names = ",\n         (VALUES ";
    bool first = true;
    for (const std::string_view col : tracked_columns(t)) {
      if (!first) names += ", ";
      first = false;
      names += "(" + quote_text(col) + ")";
    }
    names += ") AS c";
    s += stamp_insert(t, "c.column1", names);
  }
  s += ";\n";
  if (t.audited) {
    s += audit_insert(t, "'insert'", "NULL", "NULL", snapshot(t));
    s += ";\n";
  }
  s += "END";
  return s;
}

std::string bu_trigger(const TableSpec& t) {
  std::string s = trigger_head(t, "bu", "BEFORE UPDATE");
  s += "BEGIN\n";
  if (t.append_only) {
    s += "  SELECT RAISE(ABORT, 'vx: append-only table; record a correction instead');\n";
    s += "END";
    return s;
  }
  s += kNoContext;
  s +=
      "  SELECT RAISE(ABORT, 'vx: immutable column changed')\n"
      "    FROM _write_ctx w\n"
      "   WHERE NEW.id IS NOT OLD.id\n"
      "      OR NEW.org_id IS NOT OLD.org_id\n"
      "      OR (w.applying_remote = 0\n"
      "          AND (NEW.created_at IS NOT OLD.created_at\n"
      "               OR NEW.created_by_user IS NOT OLD.created_by_user\n"
      "               OR NEW.created_by_device IS NOT OLD.created_by_device))";
  for (const ColumnSpec& c : t.columns) {
    if (!c.immutable) continue;
    const std::string col = quote_ident(c.name);
    s += "\n      OR NEW." + col + " IS NOT OLD." + col;
  }
  s += ";\n";
  s +=
      "  SELECT RAISE(ABORT, 'vx: metadata does not match write context')\n"
      "    FROM _write_ctx w\n"
      "   WHERE w.applying_remote = 0\n"
      "     AND (NEW.updated_at IS NOT w.now_ms\n"
      "          OR NEW.updated_by_user IS NOT w.user_id\n"
      "          OR NEW.updated_by_device IS NOT w.device_id\n"
      "          OR NEW.hlc IS NOT w.hlc);\n";
  s += "END";
  return s;
}

std::string au_trigger(const TableSpec& t) {
  std::string s = trigger_head(t, "au", "AFTER UPDATE");
  s += kLocalOnly;
  s += "BEGIN\n";
  // One statement each for the stamps and the audit entries of the changed
  // columns, over a list of the columns: every connection parses every
  // trigger when it opens, and a pair of statements per column made this
  // trigger most of the schema's text. The audit values are quoted as JSON
  // only for the changed columns, as a statement per column did.
  std::string stamps, audits;
  for (const ColumnSpec& c : t.columns) {
    if (c.immutable) continue;
    const std::string col = quote_ident(c.name);
    const std::string changed = "OLD." + col + " IS NOT NEW." + col;
    stamps += stamps.empty() ? "" : ", ";
    stamps += "(" + quote_text(c.name) + ", " + changed + ")";
    audits += audits.empty() ? "" : ",\n                 ";
    audits += "(" + quote_text(c.name) + ", " + changed + ", " + audit_input(c, "OLD", changed) + ", " +
              audit_input(c, "NEW", changed) + ")";
  }
  if (!stamps.empty()) {
    s += stamp_insert(t, "c.column1", ",\n         (VALUES " + stamps + ") AS c") + "\n   WHERE c.column2;\n";
    if (t.audited) {
      s += audit_insert(t, "'update'", "c.column1", "json_quote(c.column3)", "json_quote(c.column4)") +
           ",\n         (VALUES " + audits + ") AS c\n   WHERE c.column2;\n";
    }
  }
  const std::string deleted_changed = "\n   WHERE OLD.deleted_at IS NOT NEW.deleted_at;\n";
  s += stamp_insert(t, "'deleted_at'", "") + deleted_changed;
  if (t.audited) {
    s += audit_insert(t, "CASE WHEN NEW.deleted_at IS NULL THEN 'restore' ELSE 'delete' END", "'deleted_at'",
                      "json_quote(OLD.deleted_at)", "json_quote(NEW.deleted_at)") +
         deleted_changed;
  }
  s += "END";
  return s;
}

std::string bd_trigger(const TableSpec& t) {
  std::string s = trigger_head(t, "bd", "BEFORE DELETE");
  s += "BEGIN\n";
  s += "  SELECT RAISE(ABORT, 'vx: hard delete is forbidden; use soft delete');\n";
  s += "END";
  return s;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

SqliteResult<void> run_statement(Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  return st->run();
}

struct StoredTrigger {
  std::string name;
  std::string sql;
};

// The generated triggers as stored (SQLite keeps a trigger's text as it was
// created).
SqliteResult<std::vector<StoredTrigger>> generated_triggers(Connection& conn) {
  auto st = conn.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
  if (!st) return std::unexpected(st.error());
  std::vector<StoredTrigger> out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string name = st->column_text(0);
    if (name.find(kTriggerMarker) != std::string::npos) out.push_back({std::move(name), st->column_text(1)});
  }
  return out;
}

// Whether the stored generated triggers and the trash view are exactly the
// wanted ones. Most opens find them so: rebuilding them then would only cost
// the start time of dropping, parsing and creating every trigger again.
SqliteResult<bool> already_current(Connection& conn, const std::vector<StoredTrigger>& stored,
                                   std::vector<std::string> wanted, const std::string& view_sql) {
  std::vector<std::string> texts;
  texts.reserve(stored.size());
  for (const StoredTrigger& t : stored) texts.push_back(t.sql);
  std::sort(wanted.begin(), wanted.end());
  std::sort(texts.begin(), texts.end());
  if (texts != wanted) return false;
  auto view = conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'view' AND name = 'v_trash'");
  if (!view) return std::unexpected(view.error());
  auto row = view->step();
  if (!row) return std::unexpected(row.error());
  return *row && view->column_text(0) == view_sql;
}

SqliteResult<void> rebuild(Connection& conn, std::span<const TableSpec> tables) {
  std::vector<std::string> wanted;
  for (const TableSpec& t : tables) {
    for (std::string& sql : install_table_triggers(t)) wanted.push_back(std::move(sql));
  }
  const std::string view_sql = trash_view_sql(tables);
  auto stored = generated_triggers(conn);
  if (!stored) return std::unexpected(stored.error());
  auto current = already_current(conn, *stored, wanted, view_sql);
  if (!current) return std::unexpected(current.error());
  if (*current) return {};
  for (const StoredTrigger& t : *stored) {
    if (auto r = run_statement(conn, "DROP TRIGGER IF EXISTS " + quote_ident(t.name)); !r) return r;
  }
  if (auto r = run_statement(conn, "DROP VIEW IF EXISTS v_trash"); !r) return r;
  for (const std::string& sql : wanted) {
    if (auto r = run_statement(conn, sql); !r) return r;
  }
  return run_statement(conn, view_sql);
}

}  // namespace

std::vector<std::string> install_table_triggers(const TableSpec& table) {
  std::vector<std::string> out;
  out.reserve(5 + table.extra.size());
  out.push_back(bi_trigger(table));
  out.push_back(ai_trigger(table));
  out.push_back(bu_trigger(table));
  if (!table.append_only) out.push_back(au_trigger(table));
  out.push_back(bd_trigger(table));
  for (const std::string_view sql : table.extra) out.emplace_back(trim(sql));
  return out;
}

std::string trash_view_sql(std::span<const TableSpec> tables) {
  std::string s = "CREATE VIEW v_trash AS\n";
  bool first = true;
  for (const TableSpec& t : tables) {
    if (!t.label) continue;
    if (!first) s += "\nUNION ALL\n";
    first = false;
    s += "SELECT " + quote_text(t.name) + " AS tbl, id, " + std::string(*t.label) +
         " AS label, deleted_at, updated_by_user AS deleted_by, updated_by_device AS deleted_by_device FROM " +
         quote_ident(t.name) + " WHERE deleted_at IS NOT NULL";
  }
  // A registry without a trash still gets a view of the same shape, empty.
  if (first) {
    s += "SELECT NULL AS tbl, NULL AS id, NULL AS label, NULL AS deleted_at, NULL AS deleted_by, "
         "NULL AS deleted_by_device WHERE 0";
  }
  return s;
}

namespace {

DbResult<void> regenerate_in_tx(Connection& conn, std::span<const TableSpec> tables) {
  VX_DB_TRY(conn.exec("BEGIN DEFERRED"));
  auto rebuilt = rebuild(conn, tables);
  if (!rebuilt) {
    (void)conn.exec("ROLLBACK");  // by hand: the transaction ends before the error is passed on
    return std::unexpected(sqlite_err(rebuilt.error()));
  }
  if (auto r = conn.exec("COMMIT"); !r) {
    if (!sqlite3_get_autocommit(conn.raw())) (void)conn.exec("ROLLBACK");  // by hand: rolled back first
    return std::unexpected(sqlite_err(r.error()));
  }
  return {};
}

}  // namespace

DbResult<void> regenerate_triggers(Connection& conn, std::span<const TableSpec> tables) {
  auto result = regenerate_in_tx(conn, tables);
  // A cached write has the old triggers compiled in, and a dropped view's
  // statements should not linger: none is handed out again.
  conn.clear_statement_cache();
  return result;
}

DbResult<void> regenerate_triggers(Connection& conn) { return regenerate_triggers(conn, TABLES); }

}  // namespace vx::db
