/*
 * Keeps the working data of one apply run and turns its result into JSON. Column sets and SQL
 * texts are built once per table and kept in ApplyState, so that long runs of rows reuse the same
 * cached statements. Touched rows are gathered under table and row id while rows are applied, then
 * handed over by table in one go for the hooks.
 */
#include "vx/sync/apply_state.hpp"

namespace vx::sync {

// ordered_json keeps the order of insertion, so the keys appear as they are written here. Empty
// lists and maps are still present, as [] and {}.
nlohmann::ordered_json apply_report_to_json(const ApplyReport& report) {
  nlohmann::ordered_json hooks = nlohmann::ordered_json::object();
  hooks["duplicates"] = report.hooks.duplicates;
  hooks["numberConflicts"] = report.hooks.number_conflicts;
  hooks["scheduleConflicts"] = report.hooks.schedule_conflicts;
  hooks["reparented"] = report.hooks.reparented;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const ClockAheadWarning& w : report.warnings) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["kind"] = "clockAhead";
    item["device"] = w.device;
    item["aheadMs"] = w.ahead_ms;
    warnings.push_back(std::move(item));
  }
  nlohmann::ordered_json by_table = nlohmann::ordered_json::object();
  for (const auto& [table, count] : report.by_table) by_table[table] = count;

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rows"] = report.rows;
  out["created"] = report.created;
  out["changed"] = report.changed;
  out["fields"] = report.fields;
  out["conflicts"] = report.conflicts;
  out["hooks"] = std::move(hooks);
  out["advanced"] = report.advanced;
  out["gaps"] = report.gaps;
  out["warnings"] = std::move(warnings);
  out["byTable"] = std::move(by_table);
  return out;
}

// Rules are found by the address of the spec, so a table must be passed as the same TableSpec
// object each time. The first call fills them in, later calls return them as they are.
TableRules& table_rules(ApplyState& state, const vx::db::TableSpec& spec) {
  auto [it, inserted] = state.rules.try_emplace(&spec);
  if (!inserted) return it->second;
  TableRules& rules = it->second;
  rules.quoted_name = "\"" + std::string(spec.name) + "\"";
  rules.select_sql = "SELECT * FROM " + rules.quoted_name + " WHERE id = ?1";
  rules.probe_sql = "SELECT 1 FROM " + rules.quoted_name + " WHERE id = ?1";
  rules.header_columns = {"org_id", "created_at", "created_by_user", "created_by_device"};
  for (const vx::db::ColumnSpec& c : spec.columns)
    if (c.immutable) rules.header_columns.insert(c.name);
  for (std::string_view name : vx::db::tracked_columns(spec)) rules.tracked.insert(name);
  // The nine shared columns, joined by the table's own below. apply_append_only refuses any header
  // name outside this set.
  rules.insertable = {"org_id",     "created_at",      "created_by_user",   "created_by_device", "updated_at",
                      "updated_by_user", "updated_by_device", "hlc",        "deleted_at"};
  for (const vx::db::ColumnSpec& c : spec.columns) rules.insertable.insert(c.name);
  return rules;
}

// Keeps texts for one column list at a time, one per row count; another list drops them all. The
// reference holds only until the next call, which may clear or grow the vector. `rows` must be at
// least 1, or no value group follows VALUES.
const std::string& insert_sql(TableRules& rules, bool id_first,
                              std::span<const std::pair<std::string, SyncValue>> columns, std::size_t rows) {
  const std::size_t lead = id_first ? 1 : 0;
  bool same = rules.insert_columns.size() == columns.size() + lead && (!id_first || rules.insert_columns.front() == "id");
  for (std::size_t i = 0; same && i < columns.size(); ++i) same = rules.insert_columns[i + lead] == columns[i].first;
  if (!same) {
    rules.insert_columns.clear();
    if (id_first) rules.insert_columns.emplace_back("id");
    for (const auto& [name, value] : columns) rules.insert_columns.push_back(name);
    rules.insert_sql.clear();
  }
  // The row count is the index: three rows need slot 3 and so a size of 4. Slots not built yet are
  // empty strings.
  if (rules.insert_sql.size() <= rows) rules.insert_sql.resize(rows + 1);
  std::string& sql = rules.insert_sql[rows];
  if (!sql.empty()) return sql;
  sql = "INSERT INTO " + rules.quoted_name + " (";
  for (std::size_t i = 0; i < rules.insert_columns.size(); ++i) {
    if (i) sql += ", ";
    sql += "\"" + rules.insert_columns[i] + "\"";
  }
  sql += ") VALUES ";
  // Numbers run on across the groups. An id, two columns and two rows give (?1, ?2, ?3), (?4, ?5,
  // ?6), the order in which write_held_inserts binds.
  std::size_t mark = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (std::size_t i = 0; i < rules.insert_columns.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(++mark);
    sql += ")";
  }
  return sql;
}

void note_touched_device(ApplyState& state, const std::string& table, const std::string& row_id, bool created,
                         const std::string& device) {
  auto [it, inserted] = state.touched.try_emplace({table, row_id});
  if (inserted) it->second.row_id = row_id;
  // Only ever set, never cleared: a row created and then changed in the same batch still counts as
  // created.
  if (created) it->second.created = true;
  it->second.devices.insert(device);
}

// The rows are moved out and the state emptied, so a second call returns nothing.
vx::db::TouchedRowsByTable take_touched_by_table(ApplyState& state) {
  vx::db::TouchedRowsByTable out;
  for (auto& [key, row] : state.touched) out[key.first].push_back(std::move(row));
  state.touched.clear();
  return out;
}

}  // namespace vx::sync
