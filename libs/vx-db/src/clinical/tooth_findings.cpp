/*
 * Keeps the findings recorded on a patient's teeth, and holds to the rule that a patient has no
 * two live findings with the same tooth, condition and surfaces. A new exam finding has its
 * patient, tooth and surfaces checked in add_tooth_finding and then goes to insert_tooth_finding,
 * which tests for duplicates and writes the row. An update loads the stored finding first, then
 * applies the same surface and duplicate rules while leaving the finding itself out of the count.
 * Reads run through one row mapper, which depends on the column order of FINDING_SELECT. Surfaces
 * must be normalised before the duplicate test, because it compares them as plain text.
 */
#include "vx/db/clinical/tooth_findings.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;
using vx::core::ToothCondition;

// Reads columns by position, so a change to the order in FINDING_SELECT must be made here as well.
// The statement must already stand on a row. Unreadable values fail the whole row, while an
// unknown condition or source text is tolerated.
DbResult<Finding> map_finding_row(const Statement& st) {
  Finding f;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  f.id = std::move(*id);
  auto patient = required_text(st, 1);
  if (!patient) return std::unexpected(patient.error());
  f.patient_id = std::move(*patient);
  // The limit of 255 makes the narrowing below lossless. Whether the number is a real tooth is
  // checked on writing, not here.
  auto tooth = required_unsigned(st, 2, 255);
  if (!tooth) return std::unexpected(tooth.error());
  f.tooth_fdi = static_cast<std::uint8_t>(*tooth);
  // Columns 4 and 8 are left out of this list because they become enum values and are handled
  // separately below.
  for (auto [col, field] : {std::pair{3, &f.surfaces}, std::pair{5, &f.material}, std::pair{6, &f.notes},
                            std::pair{7, &f.recorded_visit_id}, std::pair{9, &f.performed_procedure_id}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto condition = optional_text(st, 4);
  if (!condition) return std::unexpected(condition.error());
  // A null or unrecognised condition becomes Other, so one odd row does not stop the rest of the
  // chart from loading.
  f.condition = (*condition ? vx::core::tooth_condition_from_text(**condition) : std::nullopt)
                    .value_or(ToothCondition::Other);
  auto source = optional_text(st, 8);
  if (!source) return std::unexpected(source.error());
  // Just these two texts are matched. Anything else, "exam" and null included, leaves the source
  // at the default of Finding.
  if (*source == std::optional<std::string>("procedure")) f.source = FindingSource::Procedure;
  else if (*source == std::optional<std::string>("import")) f.source = FindingSource::Import;
  auto created = required_int(st, 10);
  if (!created) return std::unexpected(created.error());
  f.created_at = *created;
  auto deleted = optional_int(st, 11);
  if (!deleted) return std::unexpected(deleted.error());
  f.deleted_at = *deleted;
  return f;
}

// The range test must come before the cast. Without it 267 would wrap to 11, which is a valid
// tooth number, and the finding would land on the wrong tooth.
bool valid_tooth(std::int32_t tooth) {
  return tooth >= 0 && tooth <= 255 && vx::core::is_valid_fdi(static_cast<std::uint8_t>(tooth));
}

// The surface rule: whole-tooth conditions drop what the input names; the
// others normalise it (nothing left is the whole tooth).
DbResult<std::optional<std::string>> finding_surfaces(ToothCondition condition,
                                                      const std::optional<std::string>& surfaces) {
  // A crown entered with surfaces is therefore stored without them, and two crowns on one tooth
  // count as the same finding whatever surfaces were typed.
  if (is_whole_tooth_condition(condition)) return std::optional<std::string>{};
  auto normal = vx::core::normalize_surfaces(surfaces.value_or(""));
  if (!normal) return std::unexpected(DbError::validation("invalid_surfaces"));
  return std::move(*normal);
}

// The number of live findings of the patient with the tooth, condition and
// surface set, leaving `except_id` out when given.
DbResult<std::int64_t> count_same(Connection& conn, std::string_view patient_id, std::uint8_t tooth,
                                  ToothCondition condition, const std::optional<std::string>& surfaces,
                                  const std::optional<std::string_view>& except_id) {
  // In SQL a null never equals a null, so a missing surface set is compared as an empty text on
  // both sides. Without the coalesce, whole-tooth findings would never be seen as duplicates.
  std::string sql =
      "SELECT count(*) FROM tooth_findings WHERE patient_id = ?1 AND tooth_fdi = ?2 AND condition = ?3 AND "
      "coalesce(surfaces, '') = ?4 AND deleted_at IS NULL";
  // The fifth parameter exists only in this longer text, so its bind below hangs on the same
  // condition; SQLite refuses to bind a parameter the statement does not have.
  if (except_id) sql += " AND id <> ?5";
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  // Each bind runs only if the one before succeeded, so b keeps the first failure and a single
  // check after the chain reports it.
  SqliteResult<void> b = st->bind_text(1, patient_id);
  if (b) b = st->bind_int64(2, tooth);
  if (b) b = st->bind_text(3, vx::core::tooth_condition_text(condition));
  if (b) b = st->bind_text(4, surfaces.value_or(""));
  if (b && except_id) b = st->bind_text(5, *except_id);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  return *row ? st->column_int64(0) : 0;
}

}  // namespace

// These texts are what the table stores and what map_finding_row compares against, so a changed or
// added text must be changed in both places.
std::string_view finding_source_text(FindingSource source) {
  switch (source) {
    case FindingSource::Procedure: return "procedure";
    case FindingSource::Import: return "import";
    case FindingSource::Exam: break;
  }
  return "exam";
}

// Decides whether surfaces are kept or dropped on writing. A new condition that is not listed here
// falls through to false and is treated as one that can have surfaces.
bool is_whole_tooth_condition(ToothCondition condition) {
  switch (condition) {
    case ToothCondition::Crown:
    case ToothCondition::Rct:
    case ToothCondition::Missing:
    case ToothCondition::Implant:
    case ToothCondition::Bridge:
    case ToothCondition::ExtractionNeeded: return true;
    case ToothCondition::Caries:
    case ToothCondition::Filling:
    case ToothCondition::Other: break;
  }
  return false;
}

// The caller binds the parameters first. One row that cannot be mapped fails the whole call, so a
// caller never gets a partial list.
DbResult<std::vector<Finding>> collect_finding_rows(Statement& st) {
  std::vector<Finding> out;
  for (;;) {
    auto more = step(st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto f = map_finding_row(st);
    if (!f) return std::unexpected(f.error());
    out.push_back(std::move(*f));
  }
  return out;
}

// The caller's statement must select the FINDING_SELECT columns and take the id as ?1. Its WHERE
// clause decides whether deleted findings can be loaded; no row gives not_found.
DbResult<Finding> load_tooth_finding(Statement& st, std::string_view finding_id) {
  if (auto b = st.bind_text(1, finding_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::not_found());
  return map_finding_row(st);
}

DbResult<std::vector<Finding>> findings_for_patient(Connection& conn, std::string_view patient_id) {
  auto st = conn.prepare(std::string(FINDING_SELECT) +
                         " WHERE patient_id = ?1 AND deleted_at IS NULL ORDER BY tooth_fdi, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  return collect_finding_rows(*st);
}

// The entry for findings typed in during an exam: it fixes the source as Exam and links no
// performed procedure. The patient is checked before the input, so a refused patient is reported
// ahead of a bad tooth.
DbResult<std::string> add_tooth_finding(WriteTx& tx, std::string_view patient_id, const FindingInput& input) {
  if (auto p = refuse_trashed_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());
  if (auto p = require_unmerged_patient(tx.conn, patient_id); !p) return std::unexpected(p.error());

  if (!valid_tooth(input.tooth)) return std::unexpected(DbError::validation("invalid_tooth"));
  auto surfaces = finding_surfaces(input.condition, input.surfaces);
  if (!surfaces) return std::unexpected(surfaces.error());
  return insert_tooth_finding(tx, patient_id, static_cast<std::uint8_t>(input.tooth), *surfaces, input.condition,
                              trimmed_or_none(input.material), trimmed_or_none(input.notes),
                              trimmed_or_none(input.visit_id), FindingSource::Exam, std::nullopt);
}

// Expects checked values: it tests neither the patient nor the tooth, and takes the surfaces as
// already normalised. A caller passing surfaces in another form could get past the duplicate test.
DbResult<std::string> insert_tooth_finding(WriteTx& tx, std::string_view patient_id, std::uint8_t tooth,
                                           const std::optional<std::string>& surfaces, ToothCondition condition,
                                           const std::optional<std::string>& material,
                                           const std::optional<std::string>& notes,
                                           const std::optional<std::string>& recorded_visit_id, FindingSource source,
                                           const std::optional<std::string>& performed_procedure_id) {
  // No id is left out here, since the new finding has no row yet and any match is a true
  // duplicate.
  auto same = count_same(tx.conn, patient_id, tooth, condition, surfaces, std::nullopt);
  if (!same) return std::unexpected(same.error());
  if (*same > 0) return std::unexpected(DbError::validation("finding_exists"));
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "tooth_findings", id,
                      {{"patient_id", std::string(patient_id)},
                       {"tooth_fdi", std::int64_t{tooth}},
                       {"surfaces", text_or_null(surfaces)},
                       {"condition", std::string(vx::core::tooth_condition_text(condition))},
                       {"material", text_or_null(material)},
                       {"notes", text_or_null(notes)},
                       {"recorded_visit_id", text_or_null(recorded_visit_id)},
                       {"source", std::string(finding_source_text(source))},
                       {"performed_procedure_id", text_or_null(performed_procedure_id)}});
  if (!r) return std::unexpected(r.error());
  return id;
}

// Rewrites surfaces, condition, material and notes. The patient, tooth, source, visit and
// procedure link stay as first recorded, and a visit id in the input is ignored.
DbResult<void> update_tooth_finding(WriteTx& tx, std::string_view finding_id, const FindingInput& input) {
  auto st = tx.conn.prepare(std::string(FINDING_SELECT) + " WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto stored = load_tooth_finding(*st, finding_id);
  if (!stored) return std::unexpected(DbError::not_found());
  if (auto p = refuse_trashed_patient(tx.conn, stored->patient_id); !p) return std::unexpected(p.error());
  // The input must repeat the stored tooth, so a finding cannot be moved: one on tooth 11 sent
  // with 12 is refused as invalid_tooth.
  if (input.tooth != stored->tooth_fdi || !valid_tooth(input.tooth))
    return std::unexpected(DbError::validation("invalid_tooth"));
  // The new condition decides, not the stored one. Changing a filling to a crown clears the
  // surfaces the filling had.
  auto surfaces = finding_surfaces(input.condition, input.surfaces);
  if (!surfaces) return std::unexpected(surfaces.error());
  // The finding's own id is left out; otherwise saving it with only its notes changed would match
  // itself and be refused.
  auto same = count_same(tx.conn, stored->patient_id, stored->tooth_fdi, input.condition, *surfaces,
                         std::string_view(finding_id));
  if (!same) return std::unexpected(same.error());
  if (*same > 0) return std::unexpected(DbError::validation("finding_exists"));
  auto r = update_row(tx, "tooth_findings", finding_id,
                      {{"surfaces", text_or_null(*surfaces)},
                       {"condition", std::string(vx::core::tooth_condition_text(input.condition))},
                       {"material", trimmed_or_null(input.material)},
                       {"notes", trimmed_or_null(input.notes)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
