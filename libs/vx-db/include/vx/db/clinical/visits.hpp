#pragma once
// The one query through which visits are read: the visit row with its
// patient's file number and names, whether its appointment is in the chair
// right now, and its activity counts. Runs on whatever connection the caller
// holds (the reading one for lists, the writing one inside a write).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class VisitStatus : std::uint8_t { Open, Closed };

using VisitCounts = VisitActivity;

struct Visit {
  std::string id;
  std::string patient_id;
  std::optional<std::int64_t> file_number;
  std::optional<std::string> name_ar;  // this and the other optional texts: NULL or empty read as absent
  std::optional<std::string> name_en;
  std::optional<std::string> appointment_id;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::string visit_date;  // NULL reads as empty
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> chief_complaint;
  VisitStatus status = VisitStatus::Open;  // only "closed" reads closed
  bool in_chair = false;
  bool patient_trashed = false;  // the patient file is in the trash: the visit is only to be read
  VisitCounts counts;
};

// The head of every visit read; the patient join ignores deleted_at, and the
// fourteenth column tells whether the live appointment is in the chair, the
// fifteenth whether the patient file is in the trash.
inline constexpr std::string_view VISIT_SELECT =
    "SELECT v.id, v.patient_id, p.file_number, p.name_ar, p.name_en, v.appointment_id, v.doctor_id, v.chair_id, "
    "v.visit_date, v.started_at, v.ended_at, v.chief_complaint, v.status, "
    "EXISTS (SELECT 1 FROM appointments a WHERE a.id = v.appointment_id AND a.status = 'in_chair' "
    "AND a.deleted_at IS NULL), p.deleted_at IS NOT NULL "
    "FROM visits v LEFT JOIN patients p ON p.id = v.patient_id";

// The live visits matching `filter` (SQL text after "WHERE v.deleted_at IS
// NULL AND ", with ?1.. bound to `params` in order), each with its counts.
// The first failure fails the whole list.
DbResult<std::vector<Visit>> visits_query(Connection& conn, std::string_view filter,
                                          const std::vector<SqlValue>& params);

// The live visit with that id; NotFound when there is none.
DbResult<Visit> visit_get_row(Connection& conn, std::string_view visit_id);

// The visit a clinical write goes into (work, notes, findings, images, its
// own details): NotFound without a live one, "patient_in_trash" while its
// patient's file is in the trash, as seating and opening a visit refuse.
DbResult<Visit> visit_for_clinical_write(Connection& conn, std::string_view visit_id);

// What the visit form edits; blank texts are stored as NULL.
struct VisitInput {
  std::optional<std::string> doctor_id{};
  std::optional<std::string> chief_complaint{};
};

// Opens a visit by hand on the clinic's today, one open visit per patient and
// clinic day; gives its id. "patient_in_trash", NotFound, "patient_merged",
// "visit_already_open".
DbResult<std::string> open_visit(WriteTx& tx, std::string_view patient_id, const VisitInput& input);

// Closes (stamping ended_at) or reopens a live visit; the status it already
// has writes and touches nothing. NotFound; "patient_in_trash" when reopening
// a visit whose patient file is in the trash.
DbResult<void> set_visit_status(WriteTx& tx, std::string_view visit_id, VisitStatus status);

// Rewrites the doctor and the chief complaint of a live visit, open or closed. NotFound.
DbResult<void> update_visit(WriteTx& tx, std::string_view visit_id, const VisitInput& input);

// Soft-deletes a live visit without live notes, live images or standing
// work. NotFound, "visit_has_records".
DbResult<void> delete_visit(WriteTx& tx, std::string_view visit_id);

}  // namespace vx::db
