#pragma once
// The staff commands' records as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinic/branches.hpp"
#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"

namespace vx::app {

nlohmann::ordered_json doctor_to_json(const vx::db::Doctor& d);
nlohmann::ordered_json branch_to_json(const vx::db::NamedRow& b);
nlohmann::ordered_json chair_to_json(const vx::db::Chair& c);

}  // namespace vx::app
