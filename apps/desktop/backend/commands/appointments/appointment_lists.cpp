// The appointment lists: the calendar of a range of clinic days
// (calendar_get), one patient's appointments (patient_appointments) and the
// appointments without a file whose phone is one of a patient's
// (patient_unlinked_walkins). Reads only, on the reading connection.

#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/calendar.hpp"
#include "vx/db/patients/patient_loading.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

// Keeps the order of the rows, so the sorting is left to the queries; no rows give an empty array.
ordered_json rows_json(const std::vector<vx::db::AppointmentRow>& rows) {
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back(appointment_row_to_json(row));
  return out;
}

// A failed read_arg ends the handler without a reply from here, so it relies on read_arg having
// dealt with the call.
void calendar_get(App& app, Invocation& call) {
  auto from = read_arg<std::string>(call, "from");
  if (!from) return;
  auto to = read_arg<std::string>(call, "to");
  if (!to) return;
  // The reply is moved away here, so nothing after this may use it. The closure owns both dates
  // and does not depend on the handler's locals.
  answer_gated(app, std::move(call.reply),
               [from = std::move(*from), to = std::move(*to)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto conn = gated.db.lock_reader();
                 auto data = vx::db::load_calendar(*conn, from, to);
                 VX_APP_CHECK(data);
                 return calendar_data_to_json(*data);
               });
}

void patient_appointments(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto conn = gated.db.lock_reader();
    const vx::db::SqlValue params[] = {patient};
    // An appointment without a start is placed by its arrival, so walk-ins and bookings mix in one
    // list, latest first. The clause does not filter by status.
    auto rows = vx::db::query_appointments(*conn, "a.patient_id = ?1 ORDER BY coalesce(a.start_at, a.arrived_at) DESC",
                                           params);
    VX_APP_CHECK(rows);
    return rows_json(*rows);
  });
}

void patient_unlinked_walkins(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& gated) -> std::expected<ordered_json, AppError> {
    // A deleted or merged patient is loaded all the same: its phones still match.
    auto record = vx::db::get_patient_locked(gated.db, patient);
    VX_APP_CHECK(record);
    std::vector<vx::db::AppointmentRow> rows;
    // One query per phone, its rows appended in the order of the record's phones: with phones A
    // and B, all rows of A come first, and the latest-first order holds within each group. A
    // patient without phones gets an empty array.
    for (const auto& phone : record->phones) {
      // Taken anew for each phone and given back at the end of the pass, so no connection is held
      // while the next one is asked for or the JSON is built.
      auto conn = gated.db.lock_reader();
      const vx::db::SqlValue params[] = {phone.e164};
      auto matched = vx::db::query_appointments(
          *conn, "a.patient_id IS NULL AND a.walkin_phone = ?1 ORDER BY coalesce(a.start_at, a.arrived_at) DESC",
          params);
      VX_APP_CHECK(matched);
      // The iterators move the rows out of matched, which is dropped at the end of the pass.
      rows.insert(rows.end(), std::make_move_iterator(matched->begin()), std::make_move_iterator(matched->end()));
    }
    return rows_json(rows);
  });
}

}  // namespace

// Each entry ties the name of a command to its handler; appointments_commands() appends this table
// to the group's.
std::vector<CommandEntry> appointment_list_commands() {
  return {{"calendar_get", CommandMode::Async, calendar_get},
          {"patient_appointments", CommandMode::Async, patient_appointments},
          {"patient_unlinked_walkins", CommandMode::Async, patient_unlinked_walkins}};
}

}  // namespace vx::app
