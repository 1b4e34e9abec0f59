// The read-only plan commands: a patient's plans, one plan whole, the open
// work and the tooth marks across a patient's plans. Each holds the reading
// connection for all its statements and opens no transaction, so a write in
// progress never holds it up.

#include "commands/plans/plan_json.hpp"
#include "commands/plans/plans_group.hpp"
#include "dispatch/gate.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;

template <class T, class ToJson>
PlanResult array_or_error(const vx::db::DbResult<std::vector<T>>& rows, ToJson to_json) {
  if (!rows) return std::unexpected(AppError(vx::db::DbError(rows.error())));
  Json out = Json::array();
  for (const T& row : *rows) out.push_back(to_json(row));
  return out;
}

void plans_list(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> PlanResult {
    auto conn = g.db.lock_reader();
    return array_or_error(vx::db::list_patient_plans(*conn, patient_id), plan_to_json);
  });
}

void plan_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> PlanResult {
    auto conn = g.db.lock_reader();
    auto view = vx::db::load_plan_view(*conn, id);
    VX_APP_CHECK(view);
    return plan_view_to_json(*view);
  });
}

void plan_open_items(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> PlanResult {
    auto conn = g.db.lock_reader();
    return array_or_error(vx::db::open_plan_items(*conn, patient_id), open_plan_item_to_json);
  });
}

void plan_tooth_marks(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> PlanResult {
    auto conn = g.db.lock_reader();
    return array_or_error(vx::db::plan_tooth_marks(*conn, patient_id), tooth_mark_to_json);
  });
}

}  // namespace

std::vector<CommandEntry> plan_read_commands() {
  return {
      {"plans_list", CommandMode::Async, plans_list},
      {"plan_get", CommandMode::Async, plan_get},
      {"plan_open_items", CommandMode::Async, plan_open_items},
      {"plan_tooth_marks", CommandMode::Async, plan_tooth_marks},
  };
}

}  // namespace vx::app
