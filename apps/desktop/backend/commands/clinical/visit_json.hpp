#pragma once
// The visit screens' record as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinical/visits.hpp"

namespace vx::app {

// {id, patient: {id, fileNumber, nameAr, nameEn}, appointmentId, doctorId,
// chairId, visitDate, startedAt, endedAt, chiefComplaint, status, inChair,
// counts: {notes, procedures, images}}.
nlohmann::ordered_json visit_to_json(const vx::db::Visit& visit);

}  // namespace vx::app
