#pragma once
// What merges left for review, as reply JSON: the four counts and the open
// schedule conflicts with both appointments.

#include <nlohmann/json.hpp>

#include "vx/db/modules/conflicts.hpp"

namespace vx::app {

// {overwritten, schedule, numbers, duplicates}.
nlohmann::ordered_json conflict_counts_to_json(const vx::db::ConflictCounts& counts);

// {id, patient, doctor, chair, startAt, endAt, status}; absent values null.
nlohmann::ordered_json conflict_appointment_to_json(const vx::db::ConflictAppointment& appointment);

// {id, conflictOn, a, b, stillOverlapping}.
nlohmann::ordered_json schedule_conflict_to_json(const vx::db::ScheduleConflict& conflict);

}  // namespace vx::app
