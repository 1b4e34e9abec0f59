#pragma once
// What merges left for review, as the conflicts screen's reply JSON: the four
// counts, the open schedule conflicts with both appointments, the numbers
// issued twice and the values a later write overwrote.

#include <nlohmann/json.hpp>

#include "vx/db/admin/conflict_reviews.hpp"
#include "vx/db/admin/conflicts.hpp"

namespace vx::app {

// {overwritten, schedule, numbers, duplicates}.
nlohmann::ordered_json conflict_counts_to_json(const vx::db::ConflictCounts& counts);

// {id, patient, doctor, chair, startAt, endAt, status}; absent values null.
nlohmann::ordered_json conflict_appointment_to_json(const vx::db::ConflictAppointment& appointment);

// {id, conflictOn, a, b, stillOverlapping}.
nlohmann::ordered_json schedule_conflict_to_json(const vx::db::ScheduleConflict& conflict);

// {id, series, number, records: [{id, label}], resolution}.
nlohmann::ordered_json number_conflict_to_json(const vx::db::NumberConflict& conflict);

// {id, table, field, rowId, record, lostValue, currentValue, writtenAt, writtenOn}.
nlohmann::ordered_json overwritten_value_to_json(const vx::db::OverwrittenValue& value);

}  // namespace vx::app
