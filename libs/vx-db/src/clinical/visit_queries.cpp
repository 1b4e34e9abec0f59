/*
 * Builds the filters for three visit lists and hands each to visits_query, which adds the SELECT
 * and the test for deleted visits, binds the values and maps the rows. The filters therefore use
 * that query's alias v, and their ?1, ?2 follow the order of the values passed.
 */
#include "vx/db/clinical/visit_queries.hpp"

#include <algorithm>
#include <string>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::db {

DbResult<std::vector<Visit>> visits_for_patient(Connection& conn, std::string_view patient_id) {
  return visits_query(conn,
                      "v.patient_id = ?1 ORDER BY v.visit_date DESC, coalesce(v.started_at, v.created_at) DESC",
                      {SqlValue{std::string(patient_id)}});
}

// No match is a success holding an empty optional, so a caller must tell it apart from a database
// error.
DbResult<std::optional<Visit>> visit_for_appointment(Connection& conn, std::string_view appointment_id) {
  auto visits = visits_query(conn, "v.appointment_id = ?1", {SqlValue{std::string(appointment_id)}});
  if (!visits) return std::unexpected(visits.error());
  if (visits->empty()) return std::optional<Visit>{};
  return std::optional<Visit>(std::move(visits->front()));
}

// Lists a doctor's open visits dated today, plus older ones whose appointment is still in the
// chair: a visit opened yesterday stays listed until it is closed or its appointment leaves that
// status. Today is the clinic's local date, and a negative now_ms counts as 0.
DbResult<std::vector<Visit>> visits_current(Connection& conn, std::string_view doctor_id, std::int64_t now_ms) {
  const auto zone = clinic_time_zone(conn);
  const std::string today =
      vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, std::max<std::int64_t>(now_ms, 0)).date);
  // The sort's test leaves deleted_at out: a visit whose appointment was
  // deleted in the chair still sorts with the ones in the chair.
  return visits_query(conn,
                      "v.doctor_id = ?1 AND v.status = 'open' AND (v.visit_date = ?2 OR EXISTS (SELECT 1 FROM "
                      "appointments a WHERE a.id = v.appointment_id AND a.status = 'in_chair' AND a.deleted_at IS "
                      "NULL)) ORDER BY EXISTS (SELECT 1 FROM appointments a WHERE a.id = v.appointment_id AND "
                      "a.status = 'in_chair') DESC, coalesce(v.started_at, v.created_at) ASC",
                      {SqlValue{std::string(doctor_id)}, SqlValue{today}});
}

}  // namespace vx::db
