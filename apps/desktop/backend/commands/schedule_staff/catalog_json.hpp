#pragma once
// The catalogue commands' records as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/clinical/procedure_catalog.hpp"

namespace vx::app {

nlohmann::ordered_json procedure_to_json(const vx::db::ProcedureRow& p);
nlohmann::ordered_json procedure_category_to_json(const vx::db::NamedRow& c);

}  // namespace vx::app
