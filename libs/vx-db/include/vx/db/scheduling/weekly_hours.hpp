#pragma once
// A doctor's weekly working hours: replacing the doctor's whole week in
// `doctor_schedules` by difference, and reading it back for the interface.
// The write runs on the caller's write transaction; the read locks the
// handle's reading connection for its one query.

#include <span>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/availability.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Makes the doctor's live rows exactly `week`: rows equal to a new interval
// keep their id and clocks (of equal live rows only the smallest id), the
// others are soft-deleted, and new intervals are inserted. "invalid_hours" or
// "overlapping_hours" before anything is read; an empty week deletes every row.
DbResult<void> set_weekly_hours(WriteTx& tx, std::string_view doctor_id, std::span<const WorkInterval> week);

// The doctor's live intervals by weekday, then start.
DbResult<std::vector<WorkInterval>> list_weekly_hours(Db& db, std::string_view doctor_id);

}  // namespace vx::db
