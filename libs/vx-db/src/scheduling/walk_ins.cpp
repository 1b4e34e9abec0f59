/*
 * Puts people who arrive without an appointment into the appointments table, ties such a row to a
 * patient later, and stores the order of the queue. Adding a row turns the typed patient, name and
 * phone into column values, then joins them with the visit details and a queue rank. A failing
 * step returns at once without undoing earlier writes, so the caller must not commit after an
 * error.
 */
#include "vx/db/scheduling/walk_ins.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/phone.hpp"
#include "vx/db/scheduling/appointment_status.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

namespace {

using column_read::text_or_null;

}  // namespace

// Returns the three identity columns, with null for what was left blank. A patient and a typed
// name may both be given and are then both returned, but a phone alone is refused. The text is
// checked before the patient is looked up.
DbResult<ColumnValues> check_patient_or_walkin(Connection& conn, const std::optional<std::string>& patient_id,
                                               const std::optional<std::string>& walkin_name,
                                               const std::optional<std::string>& walkin_phone) {
  const auto patient = trimmed_or_none(patient_id);
  auto name = one_line_or_none(walkin_name, {"walkinName"});
  if (!name) return std::unexpected(std::move(name.error()));
  std::optional<std::string> phone;
  // A blank phone counts as none, while one that cannot be normalized is an error, so the column
  // gets E.164 text or null.
  if (auto typed = trimmed_or_none(walkin_phone)) {
    auto n = vx::core::normalize_phone(*typed);
    if (!n) return std::unexpected(DbError::validation("invalid_phone"));
    phone = std::move(n->e164);
  }
  if (!patient && !*name) return std::unexpected(DbError::validation("patient_or_walkin_required"));
  if (patient)
    if (auto r = require_unmerged_patient(conn, *patient); !r) return std::unexpected(r.error());
  return ColumnValues{{"patient_id", text_or_null(patient)},
                      {"walkin_name", text_or_null(*name)},
                      {"walkin_phone", text_or_null(phone)}};
}

DbResult<std::string> add_walk_in(WriteTx& tx, const WalkInInput& input, std::uint32_t default_duration_min) {
  auto columns = check_patient_or_walkin(tx.conn, input.patient_id, input.walkin_name, input.walkin_phone);
  if (!columns) return std::unexpected(columns.error());
  const std::uint32_t duration = input.duration_min.value_or(default_duration_min);
  // The limits are inclusive and bind the default too: 5 and 480 pass, 4 and 481 fail.
  if (duration < 5 || duration > 480) return std::unexpected(DbError::validation("invalid_duration"));
  std::string id = vx::core::new_uuid7_text();
  auto rank = next_queue_rank(tx.conn);
  if (!rank) return std::unexpected(rank.error());
  columns->insert(columns->end(), {
                                      {"kind", std::string("walk_in")},
                                      {"status", std::string("arrived")},
                                      {"doctor_id", trimmed_or_null(input.doctor_id)},
                                      {"duration_min", std::int64_t{duration}},
                                      {"procedure_id", trimmed_or_null(input.procedure_id)},
                                      {"reason", trimmed_or_null(input.reason)},
                                      {"notes", trimmed_or_null(input.notes)},
                                      {"arrived_at", tx.now_ms},
                                      {"queue_rank", std::move(*rank)},
                                  });
  if (auto r = insert_row(tx, "appointments", id, *columns); !r) return std::unexpected(r.error());
  return id;
}

// Linking again to the same patient succeeds without a write; a different patient gives
// already_linked. The merge check runs first, so a merged patient is refused even where the row
// already names it.
DbResult<void> link_walk_in_to_patient(WriteTx& tx, std::string_view appointment_id, std::string_view patient_id) {
  auto appt = load_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  if (auto r = require_unmerged_patient(tx.conn, patient_id); !r) return r;
  if (appt->patient) {
    if (appt->patient->id == patient_id) return {};
    return std::unexpected(DbError::validation("already_linked"));
  }
  if (auto r = update_row(tx, "appointments", appt->id, {{"patient_id", std::string(patient_id)}}); !r)
    return std::unexpected(r.error());
  // Someone already in the chair needs the visit opened now. The call gets only the appointment
  // id, so the link must be stored before it.
  if (appt->status == AppointmentStatus::InChair)
    if (auto r = open_visit_for_appointment(tx, appt->id); !r) return std::unexpected(r.error());
  return {};
}

// Ranks follow list positions from 1, and rows not listed keep theirs. For the list A, B, A the
// row A gets position 1 and then 3, so the last mention counts.
DbResult<void> reorder_queue(WriteTx& tx, std::span<const std::string> appointment_ids) {
  std::uint64_t position = 0;
  for (const auto& id : appointment_ids) {
    const std::string rank = queue_rank_text(++position);
    auto st = tx.conn.prepare("SELECT queue_rank FROM appointments WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DbError::not_found());
    auto stored = column_read::optional_text(*st, 0);
    if (!stored) return std::unexpected(stored.error());
    st->reset();
    // A row already in place is not written again; a null rank equals no text, so it gets filled.
    if (*stored == rank) continue;
    if (auto r = update_row(tx, "appointments", id, {{"queue_rank", rank}}); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace vx::db
