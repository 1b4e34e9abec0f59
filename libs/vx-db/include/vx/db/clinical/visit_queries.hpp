#pragma once
// The questions the visit screens ask: a patient's visits, the visit of an
// appointment and the open visits a doctor is working on now. Each runs
// visits_query on a connection the caller holds, so the rows and their counts
// come from one lock.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vx/db/clinical/visits.hpp"

namespace vx::db {

// The patient's live visits, newest day first, then the latest start first.
DbResult<std::vector<Visit>> visits_for_patient(Connection& conn, std::string_view patient_id);

// A live visit of the appointment (the first one found), or none.
DbResult<std::optional<Visit>> visit_for_appointment(Connection& conn, std::string_view appointment_id);

// The doctor's open visits of the clinic day of `now_ms`, and older open ones
// whose live appointment is in the chair; the visits whose appointment has the
// in-chair status (deleted or not) first, then the earliest start first.
DbResult<std::vector<Visit>> visits_current(Connection& conn, std::string_view doctor_id, std::int64_t now_ms);

}  // namespace vx::db
