#pragma once
// The JSON forms in which the plan commands send plans and their parts: every
// member present in a fixed order, an absent value or an empty text as null.

#include <nlohmann/json.hpp>

#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/plan_views.hpp"

namespace vx::app {

nlohmann::ordered_json plan_totals_to_json(const vx::db::PlanTotals& totals);
nlohmann::ordered_json plan_to_json(const vx::db::TreatmentPlan& plan);
nlohmann::ordered_json plan_item_to_json(const vx::db::PlanItem& item);
nlohmann::ordered_json plan_view_to_json(const vx::db::PlanView& view);
nlohmann::ordered_json open_plan_item_to_json(const vx::db::OpenPlanItem& row);
nlohmann::ordered_json tooth_mark_to_json(const vx::db::ToothMark& mark);
nlohmann::ordered_json performed_to_json(const vx::db::PerformedProcedure& row);

}  // namespace vx::app
