#pragma once
// Booking checks: a proposed slot against the other live appointments of the
// same doctor, chair and patient and against the doctor's availability that
// day, as blocking conflicts and warnings; and the gate the appointment writes
// pass, which turns them into errors. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The appointment form.
struct AppointmentInput {
  std::string date;
  std::uint32_t start_min = 0;
  std::uint32_t duration_min = 0;
  std::optional<std::string> patient_id;
  std::optional<std::string> walkin_name;
  std::optional<std::string> walkin_phone;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::optional<std::string> procedure_id;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::optional<std::string> follow_up_of;
};

// A move of an existing appointment.
struct Reschedule {
  std::string date;
  std::uint32_t start_min = 0;
  std::uint32_t duration_min = 0;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
};

struct BookingDraft {
  std::string date;
  std::optional<std::string> exclude_id;  // never counted as a conflict
  std::optional<std::string> patient_id;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::uint32_t start_min = 0;
  std::uint32_t duration_min = 0;
};

enum class ConflictKind : std::uint8_t { DoctorBusy, ChairBusy, PatientOverlap, OutsideHours, DoctorOff, ClinicClosed };

// "doctorBusy", "chairBusy", "patientOverlap", "outsideHours", "doctorOff", "clinicClosed".
std::string_view conflict_kind_text(ConflictKind kind);

struct ConflictingAppointment {
  std::string appointment_id;
  std::int64_t start_at = 0;
  std::int64_t end_at = 0;
  std::string who;

  friend bool operator==(const ConflictingAppointment&, const ConflictingAppointment&) = default;
};

struct BookingConflict {
  ConflictKind kind;
  std::optional<ConflictingAppointment> with;  // the three appointment kinds only

  friend bool operator==(const BookingConflict&, const BookingConflict&) = default;
};

struct BookingCheck {
  std::vector<BookingConflict> blocking;
  std::vector<BookingConflict> warnings;
};

// The columns an overlap is looked for on; each is a fixed name in the query.
enum class OverlapColumn : std::uint8_t { Doctor, Chair, Patient };

// The condition of the overlap query on `column`, for query_appointments.
std::string overlap_filter(OverlapColumn column);

// The earliest live appointment on `value` of `column` whose [start, end)
// meets [start_ms, end_ms), not `exclude_id`, no_show and cancelled left out.
DbResult<std::optional<ConflictingAppointment>> find_overlapping_appointment(
    Connection& conn, OverlapColumn column, std::string_view value, std::int64_t start_ms, std::int64_t end_ms,
    const std::optional<std::string>& exclude_id);

// The conflicts and warnings of the slot; "invalid_time", "invalid_duration",
// "invalid_date".
DbResult<BookingCheck> check_booking_conflicts(Connection& conn, const BookingDraft& draft);

// The gate: the slot's (start, end) instants, or the check's errors, then
// "doctor_busy", "chair_busy", or "booking_warnings" when not accepted.
DbResult<std::pair<std::int64_t, std::int64_t>> check_booking(Connection& conn, const BookingDraft& draft,
                                                              bool accept_warnings);

// check_booking_conflicts on the reading connection, for the form's live check.
DbResult<BookingCheck> check_appointment_draft(Db& db, const BookingDraft& draft);

}  // namespace vx::db
