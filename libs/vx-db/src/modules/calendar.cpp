/*
 * Gathers the appointments and the doctors' hours for a date range and writes them out as JSON.
 * load_calendar collects the data, taking its doctors from live_doctor_ids, and
 * calendar_data_to_json nests the hours by date and then by doctor id.
 */
#include "vx/db/modules/calendar.hpp"

#include <nlohmann/json.hpp>

#include "vx/db/column_read.hpp"

namespace vx::db {

nlohmann::ordered_json day_hours_to_json(const DayHours& hours) {
  switch (hours.kind) {
    case DayHours::Kind::Working: {
      // Made an array up front, so a working day without intervals is written as [] and not as
      // null.
      nlohmann::ordered_json intervals = nlohmann::ordered_json::array();
      for (const auto& r : hours.intervals) intervals.push_back({{"start", r.start}, {"end", r.end}});
      return {{"kind", "working"}, {"intervals", std::move(intervals)}};
    }
    case DayHours::Kind::DoctorOff:
      return {{"kind", "doctorOff"}};
    case DayHours::Kind::ClinicClosed:
      // Leaves the switch for the shared return at the end, which also gives the function a result
      // for a kind outside the listed ones.
      break;
  }
  return {{"kind", "clinicClosed"}};
}

nlohmann::ordered_json calendar_data_to_json(const CalendarData& data) {
  nlohmann::ordered_json appointments = nlohmann::ordered_json::array();
  for (const auto& row : data.appointments) appointments.push_back(appointment_row_to_json(row));
  // Starting from object() makes an empty range come out as {} instead of null; the same holds for
  // each day below.
  nlohmann::ordered_json hours = nlohmann::ordered_json::object();
  for (const auto& [date, doctors] : data.hours) {
    nlohmann::ordered_json day = nlohmann::ordered_json::object();
    for (const auto& [doctor, h] : doctors) day[doctor] = day_hours_to_json(h);
    hours[date] = std::move(day);
  }
  nlohmann::ordered_json out;
  out["appointments"] = std::move(appointments);
  out["hours"] = std::move(hours);
  return out;
}

// The query sets no order, so callers must not read meaning into the sequence of ids.
DbResult<std::vector<std::string>> live_doctor_ids(Connection& conn) {
  auto st = conn.prepare("SELECT id FROM doctors WHERE deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto more = column_read::step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = column_read::required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    ids.push_back(std::move(*id));
  }
  return ids;
}

// Runs its reads in turn and stops at the first error, so a caller gets a complete calendar or
// none. The ids must be read before the availability call that takes them; soft-deleted doctors
// are therefore not asked about, while the appointments are listed by date range alone.
DbResult<CalendarData> load_calendar(Connection& conn, std::string_view from, std::string_view to) {
  CalendarData data;
  auto rows = list_appointments_between(conn, from, to);
  if (!rows) return std::unexpected(rows.error());
  data.appointments = std::move(*rows);
  auto doctors = live_doctor_ids(conn);
  if (!doctors) return std::unexpected(doctors.error());
  const auto weekend = read_weekend_days(conn);
  auto hours = doctor_availability(conn, *doctors, from, to, weekend);
  if (!hours) return std::unexpected(hours.error());
  data.hours = std::move(*hours);
  return data;
}

}  // namespace vx::db
