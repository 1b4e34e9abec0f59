/*
 * Reads visits through one shared query and applies the rules for opening, changing, closing and
 * deleting them. visits_query skips soft-deleted rows, maps the rest by column position and then
 * fills in the activity counts. Each write to an existing visit first loads it through
 * visit_get_row, so an unknown or deleted id ends in not_found before anything is written. Writes
 * run inside the caller's WriteTx, and a refused rule comes back as a validation error with a
 * short code.
 */
#include "vx/db/clinical/visits.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Reads by position, so the numbers here must move together with the column list of VISIT_SELECT.
// The first column that fails to read ends the mapping with its error, and no partly filled visit
// gets out.
DbResult<Visit> map_visit_row(const Statement& st) {
  Visit v;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  v.id = std::move(*id);
  auto patient = required_text(st, 1);
  if (!patient) return std::unexpected(patient.error());
  v.patient_id = std::move(*patient);
  auto file_number = optional_int(st, 2);
  if (!file_number) return std::unexpected(file_number.error());
  v.file_number = *file_number;
  // For these six columns an empty text is treated like NULL, so both leave the field without a
  // value.
  for (auto [col, field] : {std::pair{3, &v.name_ar}, std::pair{4, &v.name_en}, std::pair{5, &v.appointment_id},
                            std::pair{6, &v.doctor_id}, std::pair{7, &v.chair_id}, std::pair{11, &v.chief_complaint}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto date = optional_text(st, 8);
  if (!date) return std::unexpected(date.error());
  // A NULL date becomes an empty string rather than an error.
  v.visit_date = date->value_or("");
  for (auto [col, field] : {std::pair{9, &v.started_at}, std::pair{10, &v.ended_at}}) {
    auto t = optional_int(st, col);
    if (!t) return std::unexpected(t.error());
    *field = *t;
  }
  auto status = optional_text(st, 12);
  if (!status) return std::unexpected(status.error());
  // Only the exact text "closed" gives Closed; NULL and other texts all read as Open.
  v.status = *status == std::optional<std::string>("closed") ? VisitStatus::Closed : VisitStatus::Open;
  auto in_chair = required_int(st, 13);
  if (!in_chair) return std::unexpected(in_chair.error());
  v.in_chair = *in_chair != 0;
  auto trashed = required_int(st, 14);
  if (!trashed) return std::unexpected(trashed.error());
  v.patient_trashed = *trashed != 0;
  return v;
}

}  // namespace

// The filter is SQL pasted in after an AND, so an OR at its top level needs its own parentheses or
// it would let deleted visits back in. It may end with an ORDER BY. Values belong in params, where
// params[0] is bound to ?1, params[1] to ?2 and so on.
DbResult<std::vector<Visit>> visits_query(Connection& conn, std::string_view filter,
                                          const std::vector<SqlValue>& params) {
  std::string sql(VISIT_SELECT);
  sql += " WHERE v.deleted_at IS NULL AND ";
  sql += filter;
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = bind_sql_value(*st, static_cast<int>(i + 1), params[i]); !b)
      return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<Visit> visits;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto v = map_visit_row(*st);
    if (!v) return std::unexpected(v.error());
    visits.push_back(std::move(*v));
  }
  // Counted after the rows are read: the list statement is done with the connection by then.
  for (auto& v : visits) {
    // Runs once per visit, so the cost grows with the length of the list. delete_visit relies on
    // these counts being filled in.
    auto counts = visit_activity_counts(conn, v.id);
    if (!counts) return std::unexpected(counts.error());
    v.counts = *counts;
  }
  return visits;
}

// Turns an empty result into not_found, where visits_query itself treats it as a success.
DbResult<Visit> visit_get_row(Connection& conn, std::string_view visit_id) {
  auto visits = visits_query(conn, "v.id = ?1", {SqlValue{std::string(visit_id)}});
  if (!visits) return std::unexpected(visits.error());
  if (visits->empty()) return std::unexpected(DbError::not_found());
  return std::move(visits->front());
}

// Creates an open visit dated today and returns its new id. The patient must be neither in the
// trash nor merged into another, and must have no open visit with today's date; an open visit left
// from an earlier day does not block.
DbResult<std::string> open_visit(WriteTx& tx, std::string_view patient_id, const VisitInput& input) {
  if (auto p = refuse_trashed_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  if (auto p = require_unmerged_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  const std::string today = clinic_today_from_ctx(tx);
  // The rule lives here alone: synced rows and the appointment machine's
  // openings are not held to it.
  auto st = tx.conn.prepare(
      "SELECT count(*) FROM visits WHERE patient_id = ?1 AND visit_date = ?2 AND status = 'open' "
      "AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, patient_id);
  // The second bind runs only if the first succeeded, so b holds the first failure and one check
  // covers both.
  if (b) b = st->bind_text(2, today);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (*row && st->column_int64(0) > 0) return std::unexpected(DbError::validation("visit_already_open"));
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "visits", id,
                      {{"patient_id", std::string(patient_id)},
                       {"doctor_id", trimmed_or_null(input.doctor_id)},
                       {"visit_date", today},
                       {"started_at", tx.now_ms},
                       {"chief_complaint", trimmed_or_null(input.chief_complaint)},
                       {"status", std::string("open")}});
  if (!r) return std::unexpected(r.error());
  return id;
}

DbResult<void> set_visit_status(WriteTx& tx, std::string_view visit_id, VisitStatus status) {
  auto visit = visit_get_row(tx.conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  // Asking for the status the visit already has writes nothing, so closing a closed visit keeps
  // its first ended_at.
  if (visit->status == status) return {};
  // Only reopening is refused for a trashed patient; a visit still open can be closed.
  if (status == VisitStatus::Open && visit->patient_trashed)
    return std::unexpected(DbError::validation("patient_in_trash"));
  // The two columns change together: closing stamps ended_at with the transaction's time,
  // reopening sets it back to NULL.
  ColumnValues values = status == VisitStatus::Closed
                            ? ColumnValues{{"status", std::string("closed")}, {"ended_at", tx.now_ms}}
                            : ColumnValues{{"status", std::string("open")}, {"ended_at", SqlValue{}}};
  auto r = update_row(tx, "visits", visit_id, values);
  if (!r) return std::unexpected(r.error());
  return {};
}

// The gate for edits to a visit's content: the visit must exist and its patient must not be in the
// trash. On success it hands back the loaded visit, which spares the caller a second read.
DbResult<Visit> visit_for_clinical_write(Connection& conn, std::string_view visit_id) {
  auto visit = visit_get_row(conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  if (visit->patient_trashed) return std::unexpected(DbError::validation("patient_in_trash"));
  return visit;
}

// Replaces both fields on every call: an input without a doctor or complaint clears the stored one
// instead of leaving it alone.
DbResult<void> update_visit(WriteTx& tx, std::string_view visit_id, const VisitInput& input) {
  if (auto visit = visit_for_clinical_write(tx.conn, visit_id); !visit) return std::unexpected(visit.error());
  auto r = update_row(tx, "visits", visit_id,
                      {{"doctor_id", trimmed_or_null(input.doctor_id)},
                       {"chief_complaint", trimmed_or_null(input.chief_complaint)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> delete_visit(WriteTx& tx, std::string_view visit_id) {
  auto visit = visit_get_row(tx.conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  const auto& c = visit->counts;
  // A single note, image or procedure is enough to block the delete, so a visit with counts 0, 1,
  // 0 stays.
  if (c.notes > 0 || c.images > 0 || c.procedures > 0) return std::unexpected(DbError::validation("visit_has_records"));
  return soft_delete_row(tx, "visits", visit_id);
}

}  // namespace vx::db
