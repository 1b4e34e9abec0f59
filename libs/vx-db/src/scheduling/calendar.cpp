/*
 * Gathers what a calendar view needs for a date range: the appointments, then the availability of
 * the doctors who are not deleted. One failed read fails the whole load, so no partial data is
 * returned.
 */
#include "vx/db/scheduling/calendar.hpp"

#include "vx/db/store/column_read.hpp"

namespace vx::db {

DbResult<std::vector<std::string>> live_doctor_ids(Connection& conn) {
  // Only deletion is filtered, not the active flag, so inactive doctors are included too.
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

DbResult<CalendarData> load_calendar(Connection& conn, std::string_view from, std::string_view to) {
  CalendarData data;
  auto rows = list_appointments_between(conn, from, to);
  if (!rows) return std::unexpected(rows.error());
  data.appointments = std::move(*rows);
  auto doctors = live_doctor_ids(conn);
  if (!doctors) return std::unexpected(doctors.error());
  // Passed on to doctor_availability with the same date range as the appointments, so both parts
  // cover the same days.
  const auto weekend = read_weekend_days(conn);
  auto hours = doctor_availability(conn, *doctors, from, to, weekend);
  if (!hours) return std::unexpected(hours.error());
  data.hours = std::move(*hours);
  return data;
}

}  // namespace vx::db
