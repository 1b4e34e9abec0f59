/*
 * Compares the sheets of an edited export with the database and plans the writes, leaving them to
 * apply_reimport. analyze_reimport checks the _meta sheet first, then for an editable sheet loads
 * the stored rows, the deleted ids and the changes made since the export, and hands the file's
 * rows to SheetRun::classify. classify puts rows to write into the sheet's plan and counts the
 * outcome in both the sheet summary and the whole analysis, so those two must be changed together.
 * The reading connection is taken query by query and is not held while rows are classified.
 */
#include "vx/dataio/reimport.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "changed_since_export.hpp"
#include "strict_integer.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/dataio/row_rules.hpp"
#include "vx/dataio/table_rows.hpp"

namespace vx::dataio {

namespace {

constexpr std::uint32_t kCancelEveryRows = 1000;

DbError cancelled_error() { return DbError::validation("import_cancelled"); }

using MetaMap = std::map<std::string, std::string, std::less<>>;

// Row 0 is taken as the heading and skipped. When a key appears twice, the later row wins.
MetaMap read_meta(const vx::xlsx::ReadSheet& sheet) {
  MetaMap map;
  for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    std::string key = meta_cell_text(row.size() > 0 ? &row[0] : nullptr);
    std::string value = meta_cell_text(row.size() > 1 ? &row[1] : nullptr);
    map[std::move(key)] = std::move(value);
  }
  return map;
}

// The pointer leads into the map and must not outlive it. Null means the key is absent; a key with
// an empty value gives a pointer to an empty text.
const std::string* meta_value(const MetaMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// True when two texts are the same once CR LF and a lone CR are read as one
// LF: a program that opened the export and saved it may have changed them.
bool same_but_for_line_ends(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  // Reads one character and moves k past it, or past both characters of a CR LF pair. "a\r\nb" and
  // "a\nb" therefore both read as a, LF, b.
  const auto next = [](std::string_view t, std::size_t& k) {
    const char c = t[k++];
    if (c != '\r') return c;
    if (k < t.size() && t[k] == '\n') ++k;
    return '\n';
  };
  while (i < a.size() && j < b.size())
    if (next(a, i) != next(b, j)) return false;
  // Both texts must end together, or a text that is merely the beginning of the other would pass
  // as equal.
  return i == a.size() && j == b.size();
}

bool row_is_blank(const vx::xlsx::Row& row) {
  for (const auto& c : row)
    if (!vx::xlsx::is_blank_cell(c)) return false;
  return true;
}

// Takes the reading connection for one query, telling the hook.
template <class F>
auto with_reader(Db& db, const ReadLockHook& hook, F&& work) {
  // The connection lives until this function returns, so what work returns must hold its own data
  // and not lean on the connection.
  auto conn = db.lock_reader();
  if (hook) hook(true);
  auto result = work(*conn);
  if (hook) hook(false);
  return result;
}

DbResult<std::unordered_set<std::string>> deleted_ids(Connection& conn, const SheetSpec& spec) {
  // The table name is put into the SQL from the sheet's spec because a table name cannot be a
  // bound parameter.
  auto st = conn.cached("SELECT id FROM \"" + std::string(spec.table) + "\" WHERE deleted_at IS NOT NULL");
  if (!st) return std::unexpected(DbError(st.error()));
  std::unordered_set<std::string> ids;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(DbError(more.error()));
    if (!*more) break;
    ids.insert(st->column_text(0));
  }
  return ids;
}

// What classify needs for one sheet. Most members refer to locals of analyze_reimport, so a run
// must not outlive the loop pass that made it. It is initialised by position there, so the order
// of the members matters.
struct SheetRun {
  const SheetSpec& spec;
  ReimportAnalysis& analysis;
  ReimportSheetSummary& summary;
  ReimportSheetPlan& plan;
  // Comparison texts by row id, in the order of spec.columns.
  const std::unordered_map<std::string, std::vector<std::string>>& stored;
  const std::unordered_set<std::string>& deleted;
  // Ids already met on this sheet of the file, to find duplicates.
  std::unordered_set<std::string> seen;
  // Indexes into spec.columns. A created row takes the whole list as its columns to write, an
  // update the part that changed.
  std::vector<std::size_t> writable;
  std::optional<std::size_t> merged_column;
  bool is_issuer = false;
  const vx::platform::Clock& clock;
  const ChangedSinceExport* since_export = nullptr;  // none: an export that does not say when it was taken

  void count_protected() {
    ++summary.protected_rows;
    ++analysis.skip;
  }

  void create(std::vector<std::string> values, std::optional<std::string> id, std::uint32_t number) {
    // The check comes before any count or plan entry, so a refused row adds an error and nothing
    // else.
    if (auto problem = check_sheet_row(spec, values, clock)) {
      add_issue(analysis, summary, number, std::move(problem->code), std::nullopt, problem->limit);
      return;
    }
    // One valid new patient on a device that is not the issuer blocks the whole import:
    // apply_reimport then refuses the other planned rows too. The row is still counted and
    // planned, so the analysis shows what the file holds.
    if (spec.key == "patients" && !is_issuer) analysis.blocked = "not_issuer";
    ++summary.create;
    ++analysis.create;
    plan.rows.push_back(PlannedRow{std::move(values), writable, std::move(id), PlannedAction::Create, number});
  }

  // Takes out of `changed` the columns the clinic changed after the export,
  // naming them in one issue, so that the file's older value is not put
  // back; false when no column is left to update.
  bool keep_changes_since_export(const std::string& id, std::vector<std::size_t>& changed, std::uint32_t number) {
    // Without a time of export there is nothing to compare with, and the file's changes all stand.
    if (!since_export) return true;
    std::string late;
    std::erase_if(changed, [&](std::size_t p) {
      const auto& column = spec.columns[p];
      if (!since_export->changed(id, *column.write_column)) return false;
      if (!late.empty()) late.push_back(',');
      late.append(column.key);
      return true;
    });
    if (late.empty()) return true;
    // This is noted and not added as an error, because the rest of the row can still be updated.
    // With phone and note both changed late, there is one issue naming the two keys with a comma
    // between, and kept rises by one, not two.
    note_issue(analysis, summary, number, "changed_since_export", std::move(late));
    ++analysis.kept;
    if (!changed.empty()) return true;
    ++summary.unchanged;
    ++analysis.skip;
    return false;
  }

  void classify(const vx::xlsx::Row& row, std::uint32_t number) {
    // Blank rows leave no trace in the counts.
    if (row_is_blank(row)) return;
    std::string id = meta_cell_text(row.size() > 0 ? &row[0] : nullptr);
    std::vector<std::string> values;
    values.reserve(spec.columns.size());
    // A row may have fewer cells than the sheet has columns; the missing ones are read as this
    // empty value.
    static const vx::xlsx::CellValue kEmpty{};
    for (std::size_t c = 0; c < spec.columns.size(); ++c) {
      const auto& column = spec.columns[c];
      // Cell 0 holds the id, so column c of the spec sits in cell c + 1.
      const auto& cell = c + 1 < row.size() ? row[c + 1] : kEmpty;
      auto text = read_typed_cell(column.kind, cell, clock);
      if (!text) {
        // An unreadable cell refuses the row only where its column can be written. Elsewhere an
        // empty text takes its place, so that values keeps one entry per column and the indexes
        // stay in step.
        if (column.write_column) {
          add_issue(analysis, summary, number, std::string(text.error()), std::string(column.key));
          return;
        }
        values.emplace_back();
        continue;
      }
      values.push_back(std::move(*text));
    }
    // The id is recorded after the cells were read, so a row refused for an unreadable cell does
    // not use up its id. Of two readable rows with the same id the first goes on and the second is
    // refused. Rows without an id are not compared.
    if (!id.empty() && !seen.insert(id).second) {
      add_issue(analysis, summary, number, "import_duplicate_id", std::nullopt);
      return;
    }
    const bool editable = spec.mode == SheetMode::Editable;
    // Without this test a deleted id that is not among the stored rows would fall through to the
    // code for unknown ids and could be created again.
    if (!id.empty() && deleted.contains(id)) {
      add_issue(analysis, summary, number, "import_deleted_row", std::nullopt);
      return;
    }
    if (auto it = id.empty() ? stored.end() : stored.find(id); it != stored.end()) {
      const auto& was = it->second;
      auto changed = changed_columns(writable, spec.columns, values, was);
      // Line ends changed by another program are not an edit, so a row that differs in nothing
      // else counts as unchanged. A column beyond the end of the stored texts has nothing to be
      // compared with and stays in the list.
      std::erase_if(changed, [&](std::size_t p) {
        return spec.columns[p].kind == SheetColumnKind::Text && p < was.size() &&
               same_but_for_line_ends(values[p], was[p]);
      });
      if (changed.empty()) {
        ++summary.unchanged;
        ++analysis.skip;
        return;
      }
      // This comes after the test for no changes, so a merged patient left as exported counts as
      // unchanged, and only an edited one is refused.
      if (merged_column && *merged_column < was.size() && !was[*merged_column].empty()) {
        add_issue(analysis, summary, number, "patient_merged", std::nullopt);
        return;
      }
      if (!keep_changes_since_export(id, changed, number)) return;
      // Starting from the stored texts lets the check see the whole row as it would stand after
      // the update. Columns taken out by keep_changes_since_export keep their stored text here.
      std::vector<std::string> next = was;
      next.resize(spec.columns.size());
      bool scope_emptied = false;
      for (std::size_t p : changed) {
        next[p] = values[p];
        // Set only when this file empties the scope; a scope that was already empty in the stored
        // row does not set it.
        scope_emptied = scope_emptied || (spec.columns[p].key == "scope" && values[p].empty());
      }
      if (auto problem = check_sheet_row(spec, next, clock, spec.key == "catalog" && scope_emptied)) {
        add_issue(analysis, summary, number, std::move(problem->code), std::nullopt, problem->limit);
        return;
      }
      ++summary.update;
      ++analysis.update;
      // The columns in changed are the ones to write; the other texts in next were needed for the
      // check.
      plan.rows.push_back(PlannedRow{std::move(next), std::move(changed), std::move(id), PlannedAction::Update, number});
      return;
    }
    // The id is neither stored nor deleted here. Protected sheets count the row, patients are
    // listed as not here, and the remaining sheets create it.
    if (!id.empty()) {
      if (!editable) return count_protected();
      if (spec.key == "patients") {
        // Listed so the rows can be found, but counted apart from the errors.
        note_issue(analysis, summary, number, "import_unknown_id", std::nullopt);
        ++summary.not_here;
        ++analysis.not_here;
        return;
      }
      // The new row keeps the id from the file, while a row without one gets its id when it is
      // written.
      return create(std::move(values), std::move(id), number);
    }
    if (!editable) return count_protected();
    create(std::move(values), std::nullopt, number);
  }
};

}  // namespace

// The list stops growing at kKeptReimportIssues while the counters go on, so a caller must take
// the number of errors from the counts and not from the length of the list.
void note_issue(ReimportAnalysis& analysis, const ReimportSheetSummary& summary, std::uint32_t row, std::string code,
                std::optional<std::string> column, std::optional<std::size_t> limit) {
  if (analysis.issues.size() < kKeptReimportIssues)
    analysis.issues.push_back(ReimportIssue{summary.key, row, std::move(code), std::move(column), limit});
}

void add_issue(ReimportAnalysis& analysis, ReimportSheetSummary& summary, std::uint32_t row, std::string code,
               std::optional<std::string> column, std::optional<std::size_t> limit) {
  ++summary.errors;
  ++analysis.errors;
  note_issue(analysis, summary, row, std::move(code), std::move(column), limit);
}

// The ordered type keeps the keys in the order they are set. The planned rows are left out, so the
// result cannot serve as input for apply_reimport.
nlohmann::ordered_json reimport_analysis_json(const ReimportAnalysis& a) {
  nlohmann::ordered_json sheets = nlohmann::ordered_json::array();
  for (const auto& s : a.sheets) {
    nlohmann::ordered_json j;
    j["key"] = s.key;
    j["name"] = s.name;
    j["create"] = s.create;
    j["update"] = s.update;
    j["unchanged"] = s.unchanged;
    j["protected"] = s.protected_rows;
    j["errors"] = s.errors;
    j["notHere"] = s.not_here;
    sheets.push_back(std::move(j));
  }
  nlohmann::ordered_json issues = nlohmann::ordered_json::array();
  for (const auto& i : a.issues) {
    nlohmann::ordered_json j;
    j["sheet"] = i.sheet;
    j["row"] = i.row;
    j["code"] = i.code;
    j["column"] = i.column ? nlohmann::ordered_json(*i.column) : nlohmann::ordered_json(nullptr);
    // Only a text refused as too long names its limit.
    if (i.limit) j["limit"] = *i.limit;
    issues.push_back(std::move(j));
  }
  nlohmann::ordered_json out;
  out["fileName"] = a.file_name;
  out["sheets"] = std::move(sheets);
  out["create"] = a.create;
  out["update"] = a.update;
  out["skip"] = a.skip;
  out["errors"] = a.errors;
  out["kept"] = a.kept;
  out["notHere"] = a.not_here;
  out["issues"] = std::move(issues);
  out["blocked"] = a.blocked ? nlohmann::ordered_json(*a.blocked) : nlohmann::ordered_json(nullptr);
  return out;
}

DbResult<ReimportAnalysis> analyze_reimport(Db& db, std::span<const vx::xlsx::ReadSheet> sheets,
                                            std::string file_name, const ReimportProgress& progress,
                                            const ReimportCancel& cancelled, const vx::platform::Clock& clock,
                                            const ReadLockHook& lock_hook, ProgressPace pace) {
  const vx::xlsx::ReadSheet* meta_sheet = nullptr;
  for (const auto& s : sheets)
    if (s.name == "_meta") {
      meta_sheet = &s;
      break;
    }
  if (!meta_sheet) return std::unexpected(DbError::validation("import_not_our_export"));
  const MetaMap meta = read_meta(*meta_sheet);
  if (meta.empty()) return std::unexpected(DbError::validation("import_not_our_export"));
  const std::string* kind = meta_value(meta, "kind");
  if (!kind || *kind != kExportKind) return std::unexpected(DbError::validation("import_not_our_export"));
  const auto org = db_org_id(db);
  const std::string* file_org = meta_value(meta, "org_id");
  // Both sides must agree: a database with an organization takes a file that names the same one,
  // and a database without one takes a file that names none.
  if (org ? (!file_org || *file_org != *org) : file_org != nullptr)
    return std::unexpected(DbError::validation("import_other_clinic"));
  const auto issuer = read_issuer_state(db);
  // A failed read of the issuer state counts as not being the issuer, which blocks new patients
  // instead of letting them in.
  const bool is_issuer = issuer && issuer->is_issuer;
  // Older exports do not say when they were taken; a clock before 1970 says "0".
  std::optional<std::int64_t> exported_at;
  if (const std::string* at = meta_value(meta, "exported_at"))
    if (auto ms = strict_integer_text(*at); ms && *ms > 0) exported_at = *ms;

  ReimportAnalysis analysis;
  analysis.file_name = std::move(file_name);
  const auto catalog = export_sheet_catalog();
  const auto stop = [&] { return cancelled && cancelled(); };
  // Each sheet's first unit of progress, and where the units end.
  std::vector<std::uint32_t> first_unit;
  std::uint32_t total = 0;
  for (const SheetSpec& spec : catalog) {
    first_unit.push_back(total);
    const std::string* name = meta_value(meta, "sheet." + std::string(spec.key));
    const vx::xlsx::ReadSheet* sheet = name ? find_sheet_by_name(sheets, *name) : nullptr;
    // The heading row is not counted. A sheet missing from the file still gets one unit, so the
    // starts rise strictly. Units of 3, 1 and 2 give the starts 0, 3 and 4 and the end 6.
    total += sheet_progress_units(sheet && !sheet->rows.empty() ? sheet->rows.size() - 1 : 0);
  }
  first_unit.push_back(total);
  ProgressPacer pacer(progress, clock, pace);

  for (std::uint32_t i = 0; i < catalog.size(); ++i) {
    const SheetSpec& spec = catalog[i];
    // Reported before the sheet can be skipped below, so that skipped sheets move the progress on
    // too.
    pacer.report(first_unit[i], total);
    if (stop()) return std::unexpected(cancelled_error());
    const std::string* name = meta_value(meta, "sheet." + std::string(spec.key));
    if (!name) continue;
    const vx::xlsx::ReadSheet* sheet = find_sheet_by_name(sheets, *name);
    if (!sheet) continue;
    const std::string* cols = meta_value(meta, "cols." + std::string(spec.key));
    // Cells are matched to columns by position, so with another layout texts would land under the
    // wrong columns. One such sheet refuses the whole file.
    if (!cols || *cols != layout_signature(spec)) return std::unexpected(DbError::validation("import_layout_changed"));
    if (sheet->rows.empty() || sheet->rows[0].empty() || meta_cell_text(&sheet->rows[0][0]) != "id")
      return std::unexpected(DbError::validation("import_layout_changed"));

    ReimportSheetSummary summary;
    summary.key = std::string(spec.key);
    summary.name = *name;
    // Read-only sheets are counted without loading their stored rows.
    if (spec.mode == SheetMode::ReadOnly) {
      summary.protected_rows = count_data_rows(sheet->rows, 1);
      analysis.skip += summary.protected_rows;
      analysis.sheets.push_back(std::move(summary));
      continue;
    }

    auto rows = with_reader(db, lock_hook, [&](Connection& c) { return load_rows_for_reimport(c, spec); });
    if (!rows) return std::unexpected(rows.error());
    std::unordered_map<std::string, std::vector<std::string>> stored;
    stored.reserve(rows->size());
    for (auto& r : *rows) {
      std::vector<std::string> texts;
      const std::size_t n = std::min(r.values.size(), spec.columns.size());
      texts.reserve(n);
      // The stored value is brought to text by the kind of its column, so that it can be compared
      // with the text read from the cell.
      for (std::size_t c = 0; c < n; ++c) texts.push_back(db_value_compare_text(spec.columns[c].kind, r.values[c]));
      stored[std::move(r.id)] = std::move(texts);
    }
    rows->clear();
    auto deleted = with_reader(db, lock_hook, [&](Connection& c) { return deleted_ids(c, spec); });
    if (!deleted) return std::unexpected(deleted.error());

    std::optional<ChangedSinceExport> since_export;
    if (exported_at) {
      since_export.emplace(spec, *exported_at);
      // The loads are run one by one through member pointers so that each takes the reading
      // connection for itself and gives it back before the next.
      for (auto step : {&ChangedSinceExport::load_late_clocks, &ChangedSinceExport::load_updated_rows,
                        &ChangedSinceExport::load_late_phones}) {
        if (step == &ChangedSinceExport::load_late_phones && spec.table != std::string_view("patients")) continue;
        auto loaded = with_reader(db, lock_hook, [&](Connection& c) { return ((*since_export).*step)(c); });
        if (!loaded) return std::unexpected(loaded.error());
      }
    }

    ReimportSheetPlan plan{&spec, {}};
    SheetRun run{spec, analysis, summary, plan, stored, *deleted, {}, {}, std::nullopt, is_issuer, clock,
                 since_export ? &*since_export : nullptr};
    // Both must be filled before the first call of classify, which reads them.
    for (std::size_t c = 0; c < spec.columns.size(); ++c) {
      if (column_is_writable(spec.columns[c])) run.writable.push_back(c);
      if (spec.columns[c].key == "merged_into") run.merged_column = c;
    }
    for (std::size_t r = 1; r < sheet->rows.size(); ++r) {
      // Polled at row index 1000, 2000 and so on; a sheet with fewer than 1000 data rows is asked
      // about once, before it starts.
      if (r % kCancelEveryRows == 0 && stop()) return std::unexpected(cancelled_error());
      // Issues count rows from 1 with the heading included, so index 1 is reported as row 2.
      run.classify(sheet->rows[r], static_cast<std::uint32_t>(r + 1));
      // The last unit of this sheet is one below the start of the next. The subtraction cannot
      // wrap, as a sheet has at least one unit.
      pacer.row(first_unit[i], first_unit[i + 1] - 1, r, total);
    }
    // Moved only after the last row, because run writes to both through references.
    analysis.sheets.push_back(std::move(summary));
    analysis.plans.push_back(std::move(plan));
  }

  // Settings are counted as protected here, and no plan is made for them.
  if (const std::string* name = meta_value(meta, "sheet.settings")) {
    if (const auto* sheet = find_sheet_by_name(sheets, *name)) {
      ReimportSheetSummary summary;
      summary.key = "settings";
      summary.name = sheet->name;
      summary.protected_rows = count_data_rows(sheet->rows, 1);
      analysis.skip += summary.protected_rows;
      analysis.sheets.push_back(std::move(summary));
    }
  }
  pacer.report(total, total);
  return analysis;
}

}  // namespace vx::dataio
