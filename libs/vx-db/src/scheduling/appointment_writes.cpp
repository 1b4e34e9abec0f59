#include "vx/db/scheduling/appointment_writes.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/scheduling/walk_ins.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using column_read::text_or_null;

DbResult<std::string> required_doctor(const std::optional<std::string>& doctor_id) {
  auto d = trimmed_or_none(doctor_id);
  if (!d) return std::unexpected(DbError::validation("doctor_required"));
  return std::move(*d);
}

// The live appointment that is still open to changes.
DbResult<AppointmentRow> load_open_appointment(Connection& conn, std::string_view id) {
  auto appt = load_appointment(conn, id);
  if (!appt) return std::unexpected(appt.error());
  if (is_closed_status(appt->status)) return std::unexpected(DbError::validation("appointment_closed"));
  return appt;
}

// The chair's branch; NULL for no chair row or no branch, deleted or not.
DbResult<SqlValue> chair_branch(Connection& conn, const std::string& chair_id) {
  auto st = conn.prepare("SELECT branch_id FROM chairs WHERE id = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, chair_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return SqlValue{};
  auto v = column_read::optional_text(*st, 0);
  if (!v) return std::unexpected(v.error());
  return text_or_null(*v);
}

BookingDraft draft_of(const std::string& date, std::uint32_t start_min, std::uint32_t duration_min,
                      std::optional<std::string> exclude_id, std::optional<std::string> patient_id,
                      const std::string& doctor_id, const std::optional<std::string>& chair_id) {
  return BookingDraft{date, std::move(exclude_id), std::move(patient_id), doctor_id, chair_id, start_min, duration_min};
}

}  // namespace

DbResult<std::string> create_appointment(WriteTx& tx, const AppointmentInput& input, bool accept_warnings) {
  auto doctor = required_doctor(input.doctor_id);
  if (!doctor) return std::unexpected(doctor.error());
  const auto chair = trimmed_or_none(input.chair_id);
  auto subject = check_patient_or_walkin(tx.conn, input.patient_id, input.walkin_name, input.walkin_phone);
  if (!subject) return std::unexpected(subject.error());
  auto slot = check_booking(tx.conn,
                            draft_of(input.date, input.start_min, input.duration_min, std::nullopt,
                                     trimmed_or_none(input.patient_id), *doctor, chair),
                            accept_warnings);
  if (!slot) return std::unexpected(slot.error());
  SqlValue branch;
  if (chair) {
    auto b = chair_branch(tx.conn, *chair);
    if (!b) return std::unexpected(b.error());
    branch = std::move(*b);
  }
  std::string id = vx::core::new_uuid7_text();
  ColumnValues columns = std::move(*subject);
  columns.insert(columns.end(), {
                                    {"kind", std::string("booked")},
                                    {"status", std::string("booked")},
                                    {"doctor_id", *doctor},
                                    {"chair_id", text_or_null(chair)},
                                    {"branch_id", std::move(branch)},
                                    {"start_at", slot->first},
                                    {"end_at", slot->second},
                                    {"duration_min", std::int64_t{input.duration_min}},
                                    {"procedure_id", trimmed_or_null(input.procedure_id)},
                                    {"reason", trimmed_or_null(input.reason)},
                                    {"notes", trimmed_or_null(input.notes)},
                                    {"follow_up_of", trimmed_or_null(input.follow_up_of)},
                                });
  if (auto r = insert_row(tx, "appointments", id, columns); !r) return std::unexpected(r.error());
  return id;
}

DbResult<void> update_appointment(WriteTx& tx, std::string_view appointment_id, const AppointmentInput& input,
                                  bool accept_warnings) {
  auto appt = load_open_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  auto doctor = required_doctor(input.doctor_id);
  if (!doctor) return std::unexpected(doctor.error());
  const auto chair = trimmed_or_none(input.chair_id);
  auto subject = check_patient_or_walkin(tx.conn, input.patient_id, input.walkin_name, input.walkin_phone);
  if (!subject) return std::unexpected(subject.error());
  ColumnValues columns = std::move(*subject);
  // A walk-in still waiting has no slot to check: its start stays unset.
  if (appt->start_at) {
    auto slot = check_booking(tx.conn,
                              draft_of(input.date, input.start_min, input.duration_min, appt->id,
                                       trimmed_or_none(input.patient_id), *doctor, chair),
                              accept_warnings);
    if (!slot) return std::unexpected(slot.error());
    columns.emplace_back("start_at", slot->first);
    columns.emplace_back("end_at", slot->second);
  }
  columns.insert(columns.end(), {
                                    {"doctor_id", *doctor},
                                    {"chair_id", text_or_null(chair)},
                                    {"duration_min", std::int64_t{input.duration_min}},
                                    {"procedure_id", trimmed_or_null(input.procedure_id)},
                                    {"reason", trimmed_or_null(input.reason)},
                                    {"notes", trimmed_or_null(input.notes)},
                                });
  if (auto r = update_row(tx, "appointments", appt->id, columns); !r) return std::unexpected(r.error());
  return {};
}

DbResult<void> reschedule_appointment(WriteTx& tx, std::string_view appointment_id, const Reschedule& move,
                                      bool accept_warnings) {
  auto appt = load_open_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  if (!appt->start_at) return std::unexpected(DbError::validation("not_scheduled"));
  auto doctor = required_doctor(move.doctor_id);
  if (!doctor) return std::unexpected(doctor.error());
  const auto chair = trimmed_or_none(move.chair_id);
  std::optional<std::string> patient;
  if (appt->patient) patient = appt->patient->id;
  auto slot = check_booking(
      tx.conn, draft_of(move.date, move.start_min, move.duration_min, appt->id, std::move(patient), *doctor, chair),
      accept_warnings);
  if (!slot) return std::unexpected(slot.error());
  ColumnValues columns = {
      {"doctor_id", *doctor},
      {"chair_id", text_or_null(chair)},
      {"start_at", slot->first},
      {"end_at", slot->second},
      {"duration_min", std::int64_t{move.duration_min}},
  };
  if (auto r = update_row(tx, "appointments", appt->id, columns); !r) return std::unexpected(r.error());
  return {};
}

DbResult<void> assign_doctor_chair(WriteTx& tx, std::string_view appointment_id,
                                   const std::optional<std::string>& doctor_id,
                                   const std::optional<std::string>& chair_id) {
  auto appt = load_open_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  auto r = update_row(tx, "appointments", appt->id,
                      {{"doctor_id", text_or_null(doctor_id)}, {"chair_id", text_or_null(chair_id)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
