/*
 * Lists number conflicts and overwritten values for a person to settle, and writes the outcome of
 * a settled conflict. Both listings work in two passes: they first drain their query into plain
 * rows, then look up labels, current values and device names for each row on the same connection,
 * after the listing statement has gone out of scope. Names taken from audit rows must pass the
 * registry before they become part of an SQL text. The closing functions only update a row in the
 * caller's write transaction and take no lock or commit of their own.
 */
#include "vx/db/admin/conflict_reviews.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "vx/db/store/column_read.hpp"
#include "vx/db/admin/conflicts.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

namespace cr = column_read;

// The ids of a `record_ids` text; anything but an array of texts is none.
std::vector<std::string> record_ids_of(const std::optional<std::string>& text) {
  std::vector<std::string> ids;
  if (!text) return ids;
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_array()) return ids;
  for (const auto& v : parsed) {
    // One element that is not a text discards the ids already collected: ["a", 1] gives no ids,
    // not just a.
    if (!v.is_string()) return {};
    ids.push_back(v.get<std::string>());
  }
  return ids;
}

// Doubles each quote inside the name, so a"b becomes "a""b" and the result stays a single SQL
// identifier.
std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Both flags start false, which is the answer for an unregistered table or column; no current
// value is read for it.
struct ColumnLookup {
  bool readable = false;
  bool secret = false;
};

// Whether the audit row's table and column may reach SQL text: both come
// from rows that other devices wrote, so only registered names pass.
ColumnLookup look_up_column(std::string_view table, const std::optional<std::string>& field) {
  const TableSpec* spec = find_table(table);
  if (!spec || !field || field->empty()) return {};
  // Accepted for every registered table before its column list is searched.
  if (*field == "deleted_at") return {true, false};
  const auto col = std::ranges::find(spec->columns, std::string_view(*field), &ColumnSpec::name);
  if (col == spec->columns.end()) return {};
  return {true, col->secret};
}

// The column's value now as JSON text; bytes as a JSON string of lower-case
// hexadecimal, the form the lost value takes (json_quote refuses bytes).
DbResult<std::optional<std::string>> current_value(Connection& conn, std::string_view table, std::string_view field,
                                                   std::string_view row_id) {
  // SQL takes no parameters for table and column names, so both are built into the text and must
  // have passed look_up_column; only the row id is bound.
  const std::string col = quoted_identifier(field);
  auto st = conn.cached("SELECT CASE WHEN typeof(" + col + ") = 'blob' THEN json_quote(lower(hex(" + col +
                        "))) ELSE json_quote(" + col + ") END FROM " + quoted_identifier(table) + " WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, row_id));
  auto row = cr::step(*st);
  if (!row) return std::unexpected(row.error());
  // A missing row gives none, whereas a row whose column is NULL gives the JSON text null.
  if (!*row) return std::optional<std::string>{};
  return cr::optional_text(*st, 0);
}

// None stands for an unknown device as well as for one without a name; only a failing read is an
// error.
DbResult<std::optional<std::string>> device_name(Connection& conn, std::string_view device_id) {
  auto st = conn.cached("SELECT name FROM devices WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, device_id));
  auto row = cr::step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return cr::optional_text(*st, 0);
}

}  // namespace

// An absent or unknown series falls through to patients, because an empty optional equals no text.
std::string_view number_series_table(const std::optional<std::string>& series) {
  if (series == "invoice") return "invoices";
  if (series == "receipt") return "payments";
  return "patients";
}

DbResult<std::vector<NumberConflict>> list_number_conflicts(Connection& conn) {
  std::vector<NumberConflictRow> rows;
  {
    auto st = conn.cached(NUMBER_CONFLICTS_QUERY);
    VX_DB_CHECK(st);
    for (;;) {
      auto row = next_number_conflict_row(*st);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      rows.push_back(std::move(**row));
    }
  }
  std::vector<NumberConflict> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    // The series is copied, not moved, because number_series_table still reads it on the next
    // line.
    NumberConflict c{row.id, row.series.value_or(""), row.number.value_or(""), {}, std::move(row.resolution)};
    const std::string_view table = number_series_table(row.series);
    for (auto& id : record_ids_of(row.record_ids)) {
      // The label is made from the id before the id is moved into the record.
      std::string label = conflict_record_label(conn, table, id);
      c.records.push_back({std::move(id), std::move(label)});
    }
    out.push_back(std::move(c));
  }
  return out;
}

DbResult<std::vector<OverwrittenValue>> list_overwritten_values(Connection& conn) {
  std::vector<OverwrittenRow> rows;
  {
    auto st = conn.cached(OVERWRITTEN_QUERY);
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_int64(1, OVERWRITTEN_LIMIT));
    for (;;) {
      auto row = next_overwritten_row(*st);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      rows.push_back(std::move(**row));
    }
  }
  std::vector<OverwrittenValue> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    OverwrittenValue v;
    const ColumnLookup column = look_up_column(row.table, row.field);
    // A readable column implies that the field is present, which is what allows it to be
    // dereferenced here.
    if (column.readable && !column.secret) {
      auto now = current_value(conn, row.table, *row.field, row.row_id);
      if (!now) return std::unexpected(now.error());
      v.current_value = std::move(*now);
    }
    auto name = device_name(conn, row.created_by_device);
    if (!name) return std::unexpected(name.error());
    // Reads the table and the row id, so it has to come before the moves below empty them.
    v.record = conflict_record_label(conn, row.table, row.row_id);
    v.id = std::move(row.id);
    v.table = std::move(row.table);
    v.field = row.field.value_or("");
    v.row_id = std::move(row.row_id);
    // For a secret column neither the lost nor the current value leaves this function.
    if (!column.secret) v.lost_value = std::move(row.old_value);
    v.written_at = row.created_at;
    v.written_on = std::move(*name);
    out.push_back(std::move(v));
  }
  return out;
}

// The limit counts bytes after trimming, so an Arabic letter uses two of them. A note that is too
// long gets the same code as an empty one.
DbResult<std::string> check_resolution_note(std::string_view note) {
  const std::string_view trimmed = trim_white_space(note);
  if (trimmed.empty() || trimmed.size() > RESOLUTION_MAX_BYTES)
    return std::unexpected(DbError::validation("resolution_required"));
  return std::string(trimmed);
}

// Stores the note exactly as given; trimming and the length limit are the work of
// check_resolution_note.
DbResult<void> resolve_number_conflict(WriteTx& tx, std::string_view id, const std::string& note) {
  auto r = update_row(tx, "number_conflicts", id, {{"status", std::string("resolved")}, {"resolution", note}});
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> close_schedule_conflict(WriteTx& tx, std::string_view id, bool ignored) {
  auto r = update_row(tx, "schedule_conflicts", id, {{"status", std::string(ignored ? "ignored" : "resolved")}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
