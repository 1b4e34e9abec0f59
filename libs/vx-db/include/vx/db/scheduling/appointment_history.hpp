#pragma once
// The status history of an appointment and undo: which recorded change an undo
// reverts (newest first, one at a time), reverting it with its visit repair,
// and the detail the interface shows. Undo runs on the caller's write
// transaction; the detail locks the reading connection.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct StatusEvent {
  std::string id;
  AppointmentStatus from = AppointmentStatus::Booked;
  AppointmentStatus to = AppointmentStatus::Booked;
  std::int64_t at = 0;
  std::optional<std::string> reason;
  std::optional<std::string> undoes;  // set on an undo row
  std::optional<std::string> by_user;

  friend bool operator==(const StatusEvent&, const StatusEvent&) = default;
};

struct AppointmentDetail {
  AppointmentRow appointment;
  std::vector<StatusEvent> history;  // oldest first, undo rows included
  std::optional<StatusEvent> undo;   // what an undo would revert now
};

// The live history rows by time, then id; "invalid_status" for a word outside the six.
DbResult<std::vector<StatusEvent>> list_status_events(Connection& conn, std::string_view appointment_id);

// The change an undo would revert: the top of the stack of changes that undo
// rows have not popped; an undo row not matching the top is ignored.
std::optional<StatusEvent> undo_candidate(std::span<const StatusEvent> history);

// Reverts the newest change left; the restored status, or NotFound,
// "nothing_to_undo", "invalid_status", "patient_in_trash" (taking back
// "done" for a patient whose file is in the trash).
DbResult<AppointmentStatus> undo_status_change(WriteTx& tx, std::string_view appointment_id);

// The appointment, its history and the change an undo would revert (kept only
// when it leads to the current status); NotFound, "invalid_status".
DbResult<AppointmentDetail> get_appointment_detail(Db& db, std::string_view appointment_id);

}  // namespace vx::db
