/*
 * Decides from the doctors' schedules whether a given instant falls in working time. The instant
 * becomes a local date and minute, the day's availability is read for all doctors, and the first
 * working interval holding that minute settles it.
 */
#include "sync/clinic_hours.hpp"

#include <string>
#include <vector>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/scheduling/doctors.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

bool clinic_working_now(vx::db::Db& db, std::int64_t now_ms) {
  auto settings = vx::db::load_org_settings(db);
  if (!settings) return true;
  auto zone = vx::core::find_time_zone(settings->timezone);
  if (!zone) zone = vx::core::find_time_zone("Africa/Cairo");
  if (!zone) return true;
  const vx::core::LocalDateMinute local = vx::core::utc_ms_to_local_date_minute(*zone, now_ms);
  const std::string today = vx::core::date_to_text(local.date);

  auto doctors = vx::db::list_doctors(db, /*include_inactive=*/true);
  if (!doctors || doctors->empty()) return true;
  std::vector<std::string> ids;
  for (const vx::db::Doctor& d : *doctors) ids.push_back(d.id);

  // Holds a placeholder error so that the result outlives the block below, whose end releases the
  // reader before the weekly hours are read.
  vx::db::DbResult<vx::db::Availability> availability = std::unexpected(vx::db::DbError::not_found());
  {
    vx::db::ConnGuard conn = db.lock_reader();
    availability = vx::db::doctor_availability(*conn, ids, today, today, settings->weekend_days);
  }
  if (!availability) return true;
  auto day = availability->find(today);
  if (day == availability->end()) return true;

  bool any_hours = false;
  for (const std::string& id : ids) {
    vx::db::ConnGuard conn = db.lock_reader();
    auto hours = vx::db::read_weekly_hours(*conn, id);
    if (hours && !hours->empty()) {
      any_hours = true;
      break;
    }
  }
  // With no weekly hours found for any doctor, an empty day says nothing about being closed.
  if (!any_hours) return true;

  for (const auto& [doctor, hours] : day->second) {
    if (hours.kind != vx::db::DayHours::Kind::Working) continue;
    // The end is exclusive: with an interval of 540 to 1020, minute 540 is working and 1020 is
    // not.
    for (const vx::core::MinuteRange& r : hours.intervals)
      if (r.start <= local.minute && local.minute < r.end) return true;
  }
  return false;
}

}  // namespace vx::app
