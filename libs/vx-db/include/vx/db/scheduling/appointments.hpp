#pragma once
// Appointments as read: the one record every appointment operation returns,
// built by one shared SELECT to which each caller appends its own condition,
// with its clinic-local date and minute and its phones in display form.
// Reads only; runs on whichever connection the caller holds locked.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/clinic_time.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// In this order; done, no_show and cancelled are closed.
enum class AppointmentStatus : std::uint8_t { Booked, Arrived, InChair, Done, NoShow, Cancelled };
enum class AppointmentKind : std::uint8_t { Booked, WalkIn };

inline constexpr AppointmentStatus ALL_APPOINTMENT_STATUSES[] = {
    AppointmentStatus::Booked, AppointmentStatus::Arrived, AppointmentStatus::InChair,
    AppointmentStatus::Done,   AppointmentStatus::NoShow,  AppointmentStatus::Cancelled};

// The stored word: "booked", "arrived", "in_chair", "done", "no_show", "cancelled".
std::string_view appointment_status_text(AppointmentStatus s);
// Exactly one of the six words, byte for byte; none otherwise.
std::optional<AppointmentStatus> parse_appointment_status(std::string_view text);
bool is_closed_status(AppointmentStatus s);

struct AppointmentPatient {
  std::string id;
  std::optional<std::int64_t> file_number;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> phone;  // display form of the first live phone

  friend bool operator==(const AppointmentPatient&, const AppointmentPatient&) = default;
};

struct AppointmentRow {
  std::string id;
  AppointmentKind kind = AppointmentKind::Booked;
  AppointmentStatus status = AppointmentStatus::Booked;
  std::optional<AppointmentPatient> patient;
  std::optional<std::string> walkin_name;
  std::optional<std::string> walkin_phone;  // display form
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::optional<std::int64_t> start_at;
  std::optional<std::int64_t> end_at;
  std::uint32_t duration_min = 0;
  std::optional<std::string> date;         // clinic-local date of start_at
  std::optional<std::uint32_t> start_min;  // clinic-local minute of start_at
  std::optional<std::string> procedure_id;
  std::optional<std::string> reason;
  std::optional<std::string> notes;
  std::optional<std::int64_t> arrived_at;
  std::optional<std::int64_t> in_chair_at;
  std::optional<std::int64_t> done_at;
  std::optional<std::int64_t> no_show_at;
  std::optional<std::int64_t> cancelled_at;
  std::optional<std::string> cancel_reason;
  std::optional<std::string> queue_rank;
  std::optional<std::int64_t> reminder_sent_at;
  std::optional<std::string> follow_up_of;
  // The patient file is in the trash: the appointment stands, but nobody
  // may be seated or treated under that file until it is restored.
  bool patient_trashed = false;

  friend bool operator==(const AppointmentRow&, const AppointmentRow&) = default;
};

// The national display form of a stored phone; a text that does not
// normalise is returned unchanged.
std::optional<std::string> display_phone(const std::optional<std::string>& phone);

// The 28 columns of the shared SELECT, FROM appointments a LEFT JOIN patients p;
// callers append " WHERE a.deleted_at IS NULL AND " and their condition.
extern const std::string_view APPOINTMENT_SELECT;

// One row of APPOINTMENT_SELECT; a column of the wrong type fails the row.
DbResult<AppointmentRow> map_appointment_row(const Statement& st, const vx::core::TimeZone& zone);

// Live appointments matching `filter` (a condition on `a` and `p`, maybe with
// ORDER BY and LIMIT, written by the program, never by a user), with `params`
// bound as ?1, ?2, ...
DbResult<std::vector<AppointmentRow>> query_appointments(Connection& conn, std::string_view filter,
                                                         std::span<const SqlValue> params);

// The live appointment with `id`; NotFound otherwise.
DbResult<AppointmentRow> load_appointment(Connection& conn, std::string_view id);

// Appointments starting from the first instant of `from_date` to before the
// first instant of the day after `to_date`, clinic-local; "invalid_date".
DbResult<std::vector<AppointmentRow>> list_appointments_between(Connection& conn, std::string_view from_date,
                                                                std::string_view to_date);

}  // namespace vx::db
