/*
 * Builds the JSON replies for treatment plans, their items, totals, tooth marks and performed
 * work. The small builders are reused by the larger ones: the totals form appears in a plan, in
 * each phase and in each target group, and the item form appears in both the whole-plan view and
 * the open-work list, so changing one alters several replies. Amounts and counts are copied from
 * the structs and never calculated here. Optional texts pass through a helper that folds the empty
 * text into null, and statuses are sent as words.
 */
#include "commands/plans/plan_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;

// Gives readers one form of "nothing": both an unset optional and "" become null, while a text of
// one space is sent as it is.
Json text_or_null(const std::optional<std::string>& text) {
  if (!text || text->empty()) return nullptr;
  return *text;
}

using optional_json::or_null;

}  // namespace

// The remaining amount is taken from the struct, not worked out as planned minus done, so all
// figures must already agree when they arrive.
Json plan_totals_to_json(const vx::db::PlanTotals& totals) {
  Json out = Json::object();
  out["plannedPt"] = totals.planned_pt;
  out["donePt"] = totals.done_pt;
  out["remainingPt"] = totals.remaining_pt;
  out["items"] = totals.items;
  out["doneItems"] = totals.done_items;
  return out;
}

Json plan_to_json(const vx::db::TreatmentPlan& plan) {
  Json out = Json::object();
  out["id"] = plan.id;
  out["patientId"] = plan.patient_id;
  out["title"] = text_or_null(plan.title);
  out["status"] = vx::db::plan_status_text(plan.status);
  out["doctorId"] = text_or_null(plan.doctor_id);
  out["acceptedAt"] = or_null(plan.accepted_at);
  out["notes"] = text_or_null(plan.notes);
  out["createdAt"] = plan.created_at;
  out["totals"] = plan_totals_to_json(plan.totals);
  return out;
}

Json plan_item_to_json(const vx::db::PlanItem& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["planId"] = item.plan_id;
  out["phaseId"] = text_or_null(item.phase_id);
  out["procedureId"] = item.procedure_id;
  out["nameAr"] = text_or_null(item.name_ar);
  out["nameEn"] = text_or_null(item.name_en);
  out["scope"] = vx::db::procedure_scope_text(item.scope);
  out["tooth"] = or_null(item.tooth);
  out["surfaces"] = text_or_null(item.surfaces);
  out["arch"] = text_or_null(item.arch);
  out["description"] = text_or_null(item.description);
  out["qty"] = item.qty;
  out["unitPricePt"] = item.unit_price_pt;
  // Copied from the item and not multiplied out from qty and unitPricePt, which leaves the pricing
  // rule in one place, the data layer.
  out["lineTotalPt"] = item.line_total_pt;
  out["status"] = vx::db::item_status_text(item.status);
  out["sort"] = item.sort;
  out["declinedOn"] = text_or_null(item.declined_on);
  out["declinedReason"] = text_or_null(item.declined_reason);
  return out;
}

// Items are sent as one flat list beside the phases, not nested inside them; a reader joins them
// through each item's phaseId. The totals for unphased work stand as a member of their own,
// because they have no entry in the phases array.
Json plan_view_to_json(const vx::db::PlanView& view) {
  // An explicit array keeps a plan without phases as [] where a default JSON value would be null.
  // The same holds for the two lists below.
  Json phases = Json::array();
  for (const auto& phase : view.phases) {
    Json p = Json::object();
    p["id"] = phase.id;
    p["name"] = phase.name;
    p["sort"] = phase.sort;
    p["totals"] = plan_totals_to_json(phase.totals);
    phases.push_back(std::move(p));
  }
  Json items = Json::array();
  for (const auto& item : view.items) items.push_back(plan_item_to_json(item));
  Json groups = Json::array();
  for (const auto& group : view.by_target) {
    Json g = Json::object();
    g["key"] = group.key;
    g["tooth"] = or_null(group.tooth);
    g["arch"] = or_null(group.arch);
    g["totals"] = plan_totals_to_json(group.totals);
    groups.push_back(std::move(g));
  }
  Json out = Json::object();
  out["plan"] = plan_to_json(view.plan);
  out["phases"] = std::move(phases);
  out["items"] = std::move(items);
  out["unphased"] = plan_totals_to_json(view.unphased);
  out["byTarget"] = std::move(groups);
  return out;
}

// The item is nested whole under its own key, so its status and the plan's planStatus do not
// collide.
Json open_plan_item_to_json(const vx::db::OpenPlanItem& row) {
  Json out = Json::object();
  out["planTitle"] = text_or_null(row.plan_title);
  out["planId"] = row.plan_id;
  out["planStatus"] = vx::db::plan_status_text(row.plan_status);
  out["item"] = plan_item_to_json(row.item);
  return out;
}

Json tooth_mark_to_json(const vx::db::ToothMark& mark) {
  Json out = Json::object();
  out["tooth"] = mark.tooth;
  out["total"] = mark.total;
  out["done"] = mark.done;
  return out;
}

// Much like a plan item's form, but not interchangeable with it: there is no scope, status or
// sort, and planItemId is null for work not tied to a plan item.
Json performed_to_json(const vx::db::PerformedProcedure& row) {
  Json out = Json::object();
  out["id"] = row.id;
  out["visitId"] = row.visit_id;
  out["planItemId"] = text_or_null(row.plan_item_id);
  out["procedureId"] = row.procedure_id;
  out["nameAr"] = text_or_null(row.name_ar);
  out["nameEn"] = text_or_null(row.name_en);
  out["doctorId"] = text_or_null(row.doctor_id);
  out["tooth"] = or_null(row.tooth);
  out["surfaces"] = text_or_null(row.surfaces);
  out["arch"] = text_or_null(row.arch);
  out["qty"] = row.qty;
  out["unitPricePt"] = row.unit_price_pt;
  out["lineTotalPt"] = row.line_total_pt;
  out["performedAt"] = row.performed_at;
  out["notes"] = text_or_null(row.notes);
  // An id or null, sent independently of the voided flag on the next line; neither is derived from
  // the other here.
  out["voidsId"] = text_or_null(row.voids_id);
  out["voided"] = row.voided;
  return out;
}

}  // namespace vx::app
