#pragma once
// The read side of treatment plans as the screens take it: a patient's plans
// with their totals, one plan whole (phases with their totals, the totals of
// the unphased items, the totals per place in the mouth), the open work across
// a patient's draft and accepted plans, and the per-tooth counts the chart
// draws. Every read runs on the connection the caller holds, statement by
// statement, without a transaction of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/plan_targets.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct PlanPhaseTotals {
  std::string id;
  std::string name;  // NULL reads as ""
  std::int64_t sort = 0;
  PlanTotals totals;
};

struct PlanView {
  TreatmentPlan plan;
  std::vector<PlanPhaseTotals> phases;  // by sort, then creation
  std::vector<PlanItem> items;          // every live item, in item order
  PlanTotals unphased;                  // items of no live phase
  std::vector<TargetGroup> by_target;
};

struct OpenPlanItem {
  std::optional<std::string> plan_title;
  std::string plan_id;
  PlanStatus plan_status = PlanStatus::Draft;
  PlanItem item;
};

struct ToothMark {
  std::uint8_t tooth = 0;
  std::uint32_t total = 0;  // items not declined
  std::uint32_t done = 0;

  friend bool operator==(const ToothMark&, const ToothMark&) = default;
};

// The patient's live plans, newest first; one plan whose totals overflow fails
// the whole list ("amount_too_large"), one deleted meanwhile gives NotFound.
DbResult<std::vector<TreatmentPlan>> list_patient_plans(Connection& conn, std::string_view patient_id);

// The live plan with its phases, items and totals; NotFound, "amount_too_large".
DbResult<PlanView> load_plan_view(Connection& conn, std::string_view plan_id);

// The planned and in-progress items of the patient's draft and accepted plans,
// oldest plan first, each plan's items in their display order.
DbResult<std::vector<OpenPlanItem>> open_plan_items(Connection& conn, std::string_view patient_id);

// Per tooth, ascending: the items not declined of the patient's draft,
// accepted and completed plans, and how many of them are done.
DbResult<std::vector<ToothMark>> plan_tooth_marks(Connection& conn, std::string_view patient_id);

}  // namespace vx::db
