#pragma once
// The clinical visit that follows an appointment into the chair: opened (or
// re-opened and re-linked) when the appointment goes in_chair, closed when it
// is done, removed by an undo only while nothing was recorded in it. Runs on
// the caller's write transaction; the counts read on any held connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The clinic-local date of the transaction's time, as date text.
std::string clinic_today_from_ctx(WriteTx& tx);

// The appointment's visit, re-opened or created; none when the appointment is
// missing or has no patient file.
DbResult<std::optional<std::string>> open_visit_for_appointment(WriteTx& tx, std::string_view appointment_id);

// Closes the appointment's open visit, if it has one.
DbResult<void> close_visit_for_appointment(WriteTx& tx, std::string_view appointment_id);

// Soft-deletes the appointment's visit when no work was recorded in it.
DbResult<void> remove_empty_visit(WriteTx& tx, std::string_view appointment_id);

struct VisitActivity {
  std::uint32_t notes = 0;
  std::uint32_t procedures = 0;  // standing: neither voiding nor voided by a live entry
  std::uint32_t images = 0;

  friend bool operator==(const VisitActivity&, const VisitActivity&) = default;
};

DbResult<VisitActivity> visit_activity_counts(Connection& conn, std::string_view visit_id);

}  // namespace vx::db
