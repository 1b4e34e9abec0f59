/*
 * Writes the rows planned by analyze_reimport within one write transaction and ends with one audit
 * entry for the whole import. The first row that fails, or a cancel, ends the work with an error
 * instead of going on to the next row. Patients are turned into a full patient input, for an
 * update from the texts that stand in the database at that moment. Rows of other sheets become
 * column values that are inserted or updated directly. The planned columns are indexes into the
 * sheet's spec, so plan and spec must belong together.
 */
#include "vx/dataio/reimport_apply.hpp"

#include <algorithm>
#include <map>

#include "vx/db/store/audit_vocabulary.hpp"
#include "vx/db/scheduling/resource_sort.hpp"
#include "strict_integer.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/one_line_text.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/dataio/row_rules.hpp"
#include "vx/dataio/table_rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::dataio {

namespace {

constexpr std::uint32_t kProgressEveryRows = 200;

// With non_null set, a column that is present but holds NULL counts as missing.
bool holds_column(const ColumnValues& values, std::string_view name, bool non_null = false) {
  return std::any_of(values.begin(), values.end(), [&](const auto& p) {
    return p.first == name && !(non_null && std::holds_alternative<std::monostate>(p.second));
  });
}

// The old entry is erased first so that the name stands in the list once; otherwise the statement
// would be given the same column twice.
void replace_column(ColumnValues& values, std::string_view name, SqlValue value) {
  std::erase_if(values, [&](const auto& p) { return p.first == name; });
  values.emplace_back(std::string(name), std::move(value));
}

std::optional<std::size_t> column_index(const SheetSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.columns.size(); ++i)
    if (spec.columns[i].key == key) return i;
  return std::nullopt;
}

// A missing row and a NULL both give an empty optional; a failure of the database is an error.
DbResult<std::optional<std::string>> single_text(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(DbError(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(DbError(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(DbError(row.error()));
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

// The patient's canonical texts as they stand now, inside the transaction:
// a change made since the analysis (a phone added at the desk, a note) is
// kept unless the file changed that very column.
DbResult<std::vector<std::string>> current_patient_texts(Connection& conn, const SheetSpec& spec, std::string_view id) {
  std::string sql = "SELECT t.id";
  for (const auto& c : spec.columns) {
    sql += ", ";
    sql += c.expr;
  }
  sql += " FROM ";
  sql += spec.from_sql;
  // The id test is joined with AND, so from_sql must already end in a condition, and it must name
  // the table t.
  sql += " AND t.id = ?1";
  auto st = conn.cached(sql);
  if (!st) return std::unexpected(DbError(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(DbError(b.error()));
  auto more = st->step();
  if (!more) return std::unexpected(DbError(more.error()));
  // The patient was there during the analysis but is no longer found, which ends the import.
  if (!*more) return std::unexpected(DbError::not_found());
  auto row = read_table_row(*st, spec.columns.size());
  if (!row) return std::unexpected(row.error());
  std::vector<std::string> texts;
  texts.reserve(spec.columns.size());
  // The texts follow the order of spec.columns, so that update_patient can lay the file's values
  // over them by index.
  for (std::size_t c = 0; c < spec.columns.size(); ++c)
    texts.push_back(db_value_compare_text(spec.columns[c].kind, row->values[c]));
  return texts;
}

// The labels of the patient's live phones by E.164 number: a re-imported
// list carries none, and a kept number keeps its label.
DbResult<std::map<std::string, std::string>> phone_labels(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached("SELECT e164, label FROM patient_phones WHERE patient_id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(DbError(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(DbError(b.error()));
  std::map<std::string, std::string> labels;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(DbError(more.error()));
    if (!*more) break;
    // Phones without a label are left out. If a number occurs twice, emplace keeps the label read
    // first.
    if (!st->column_is_null(1)) labels.emplace(st->column_text(0), st->column_text(1));
  }
  return labels;
}

SqlValue text_or_null(const std::string& text) { return text.empty() ? SqlValue{} : SqlValue{text}; }

DbResult<void> update_patient(WriteTx& tx, const SheetSpec& spec, const PlannedRow& row,
                              const vx::platform::Clock& clock) {
  if (!row.id) return std::unexpected(DbError::not_found());
  auto texts = current_patient_texts(tx.conn, spec, *row.id);
  if (!texts) return std::unexpected(texts.error());
  // Values outside row.columns date from the analysis and may be out of date by now, so they are
  // not copied.
  for (std::size_t p : row.columns) (*texts)[p] = row.values[p];
  // The input is built anew for the whole record, so the stored category is read and passed along
  // with the texts.
  auto category = single_text(tx.conn, "SELECT category_id FROM patients WHERE id = ?1", *row.id);
  if (!category) return std::unexpected(category.error());
  auto input = read_patient_row(spec.columns, *texts, std::move(*category));
  if (!input) return std::unexpected(DbError::validation(input.error()));
  auto labels = phone_labels(tx.conn, *row.id);
  if (!labels) return std::unexpected(labels.error());
  // A number that is not among the live phones stays as it was read from the row.
  for (auto& phone : input->phones)
    if (auto it = labels->find(phone.number); it != labels->end()) phone.label = it->second;
  if (auto u = update_patient_record(tx, *row.id, *input, clock); !u) return u;
  // The legacy number is written by an update of its own, and only when the file changed it. A
  // cell that was emptied writes NULL.
  const auto legacy = column_index(spec, "legacy_file_number");
  if (legacy && std::find(row.columns.begin(), row.columns.end(), *legacy) != row.columns.end()) {
    auto u = update_row(tx, "patients", *row.id, {{"legacy_file_number", text_or_null(row.values[*legacy])}});
    if (!u) return std::unexpected(u.error());
  }
  return {};
}

DbResult<void> create_patient(WriteTx& tx, const SheetSpec& spec, const PlannedRow& row,
                              const vx::platform::Clock& clock) {
  // The row's own id is not used: classify does not plan a new patient that carries one, and the
  // id comes from create_patient_record.
  auto input = read_patient_row(spec.columns, row.values, std::nullopt);
  if (!input) return std::unexpected(DbError::validation(input.error()));
  auto created = create_patient_record(tx, *input, clock);
  if (!created) return std::unexpected(created.error());
  const auto legacy = column_index(spec, "legacy_file_number");
  // This needs the new patient's id and so follows the creation. An empty number is not written.
  if (legacy && !row.values[*legacy].empty()) {
    auto u = update_row(tx, "patients", created->id, {{"legacy_file_number", SqlValue{row.values[*legacy]}}});
    if (!u) return std::unexpected(u.error());
  }
  return {};
}

DbResult<void> create_other(WriteTx& tx, const SheetSpec& spec, const PlannedRow& row) {
  // An id from the file is kept; a row without one gets a new id here.
  const std::string id = row.id ? *row.id : vx::core::new_uuid7_text();
  ColumnValues values = reimport_row_values(spec.columns, row);
  if (spec.key == "catalog") {
    // An empty scope cell arrives as a column holding NULL, not as a missing one. The non_null
    // test catches both cases, and replacing avoids a second scope entry.
    if (!holds_column(values, "scope", true)) replace_column(values, "scope", SqlValue{std::string("mouth")});
    // A price text that is not an integer was left out by reimport_row_values, so here the column
    // is missing and becomes 0.
    if (!holds_column(values, "default_price_pt")) values.emplace_back("default_price_pt", SqlValue{std::int64_t{0}});
  } else if (spec.key == "doctors") {
    if (!holds_column(values, "color", true)) replace_column(values, "color", SqlValue{std::string("#1f5f8b")});
    if (!holds_column(values, "sort")) {
      // Read through the transaction's connection, so doctors inserted earlier in the same import
      // are taken into account.
      auto sort = next_sort(tx.conn, "doctors");
      if (!sort) return std::unexpected(sort.error());
      values.emplace_back("sort", SqlValue{*sort});
    }
  } else if (spec.key == "chairs") {
    if (!holds_column(values, "sort")) {
      auto sort = next_sort(tx.conn, "chairs");
      if (!sort) return std::unexpected(sort.error());
      values.emplace_back("sort", SqlValue{*sort});
    }
    // The default branch comes first, then the oldest one. With no live branch the chair is
    // written with NULL.
    auto st = tx.conn.cached("SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY is_default DESC, created_at LIMIT 1");
    if (!st) return std::unexpected(DbError(st.error()));
    auto found = st->step();
    if (!found) return std::unexpected(DbError(found.error()));
    values.emplace_back("branch_id", *found ? SqlValue{st->column_text(0)} : SqlValue{});
  }
  return insert_row(tx, spec.table, id, values);
}

DbResult<void> update_other(WriteTx& tx, const SheetSpec& spec, const PlannedRow& row) {
  if (!row.id) return std::unexpected(DbError::not_found());
  ColumnValues values = reimport_row_values(spec.columns, row);
  // reimport_row_values can leave out all the planned columns; then there is nothing to set and
  // the row counts as done.
  if (values.empty()) return {};
  auto u = update_row(tx, spec.table, *row.id, values);
  if (!u) return std::unexpected(u.error());
  return {};
}

}  // namespace

// No result means that the column is not to be written, while an empty SqlValue means that NULL is
// written. Callers must keep the two apart: an empty text cell clears the column, a number that
// cannot be read leaves it alone.
std::optional<SqlValue> reimport_cell_value(SheetColumnKind kind, std::string_view text) {
  switch (kind) {
    case SheetColumnKind::Integer:
    case SheetColumnKind::Money:
    case SheetColumnKind::Flag: {
      auto v = strict_integer_text(text);
      if (!v) return std::nullopt;
      return SqlValue{*v};
    }
    case SheetColumnKind::Instant:
    case SheetColumnKind::Phones:
      return std::nullopt;
    case SheetColumnKind::Text:
    case SheetColumnKind::Date: {
      // The test for empty comes after the removal, so a text made up of nothing but bidi controls
      // is stored as NULL.
      std::string kept = vx::core::without_bidi_controls(text);
      return kept.empty() ? SqlValue{} : SqlValue{std::move(kept)};
    }
  }
  return std::nullopt;
}

ColumnValues reimport_row_values(std::span<const SheetColumn> columns, const PlannedRow& row) {
  ColumnValues out;
  for (std::size_t p : row.columns) {
    const auto& column = columns[p];
    // Phones are rows of a table of their own and reach it through the patient input, not as a
    // column value.
    if (!column.write_column || *column.write_column == "phones") continue;
    auto value = reimport_cell_value(column.kind, row.values[p]);
    if (!value) continue;
    out.emplace_back(std::string(*column.write_column), std::move(*value));
  }
  return out;
}

nlohmann::json reimport_sheet_entries(std::span<const ReimportSheetSummary> summaries) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : summaries) {
    // Sheets where nothing was planned are left out of the audit entry.
    if (s.create == 0 && s.update == 0) continue;
    out.push_back({{"created", s.create}, {"sheet", s.key}, {"updated", s.update}});
  }
  return out;
}

DbResult<ReimportCounts> apply_reimport(Db& db, const ReimportAnalysis& analysis,
                                        const std::optional<std::string>& user_id, const ReimportProgress& progress,
                                        const ReimportCancel& cancelled, const vx::platform::Clock& clock) {
  // A block refuses the whole import, including rows that did not cause it. A code other than
  // not_issuer is passed on as import_blocked.
  if (analysis.blocked)
    return std::unexpected(DbError::validation(*analysis.blocked == "not_issuer" ? "not_issuer" : "import_blocked"));
  std::uint32_t total = 0;
  for (const auto& plan : analysis.plans) total += static_cast<std::uint32_t>(plan.rows.size());
  // With nothing to write, the function returns before a transaction is opened, and no audit entry
  // is made.
  if (total == 0) return ReimportCounts{};
  if (!db_org_id(db)) return std::unexpected(DbError::forbidden("no organization on this device"));
  const auto stop = [&] { return cancelled && cancelled(); };

  return with_write_tx(db, Actor{user_id, WriteSource::Import}, [&](WriteTx& tx) -> DbResult<ReimportCounts> {
    ReimportCounts counts;
    std::uint32_t done = 0;
    for (const auto& plan : analysis.plans) {
      const SheetSpec& spec = *plan.spec;
      const bool patients = spec.key == "patients";
      for (const auto& row : plan.rows) {
        const bool update = row.action == PlannedAction::Update;
        // Patients need the clock and the record functions; the other sheets share one pair of
        // functions.
        DbResult<void> written = patients ? (update ? update_patient(tx, spec, row, clock) : create_patient(tx, spec, row, clock))
                                          : (update ? update_other(tx, spec, row) : create_other(tx, spec, row));
        if (!written) return std::unexpected(written.error());
        ++(update ? counts.updated : counts.created);
        ++done;
        // With 450 rows this reports at 200 and 400, and the call after the audit entry reports
        // 450.
        if (done % kProgressEveryRows == 0 && progress) progress(done, total);
        // Asked after each row, so a cancel takes effect after one more row at most.
        if (stop()) return std::unexpected(DbError::validation("import_cancelled"));
      }
    }
    if (stop()) return std::unexpected(DbError::validation("import_cancelled"));
    // The totals count the rows written here, while the numbers per sheet come from the analysis.
    const nlohmann::json summary = {{"created", counts.created},
                                    {"file", analysis.file_name},
                                    {"sheets", reimport_sheet_entries(analysis.sheets)},
                                    {"updated", counts.updated}};
    ColumnValues audit{
        {"tbl", SqlValue{std::string(vx::db::AUDIT_AREA_IMPORT)}},
        {"row_id", SqlValue{vx::core::new_uuid7_text()}},
        {"op", SqlValue{std::string("import")}},
        {"field", SqlValue{std::string("excel")}},
        // A file name that is not UTF-8 is written with U+FFFD, never refused.
        {"new_value", SqlValue{summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}},
        {"source", SqlValue{std::string("import")}},
    };
    // Written in the same transaction as the rows, so a failed audit entry makes the import return
    // an error.
    if (auto a = insert_row(tx, "audit_log", vx::core::new_uuid7_text(), audit); !a) return std::unexpected(a.error());
    // Sent before with_write_tx has returned, so full progress is not yet success; that is told by
    // the result.
    if (progress) progress(total, total);
    return counts;
  });
}

}  // namespace vx::dataio
