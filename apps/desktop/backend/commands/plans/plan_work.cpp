// The plan commands of a patient's answer to the work: completing an item as
// performed work in a visit, listing a visit's performed work, and recording
// that the patient declined an item or reconsidered it.

#include "commands/shared/user_write.hpp"
#include "commands/plans/plan_input.hpp"
#include "commands/plans/plan_json.hpp"
#include "commands/plans/plans_group.hpp"
#include "vx/db/clinical/performed_work.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;

// Reads five arguments in order and stops at the first bad one, then completes the item in a
// single write. The reply is the id which that write returns, not the updated item.
void plan_item_complete(App& app, Invocation& call) {
  auto item_id = read_arg<std::string>(call, "itemId");
  if (!item_id) return;
  auto visit_id = read_arg<std::string>(call, "visitId");
  if (!visit_id) return;
  // An optional argument has two layers: the outer one says whether reading worked, the inner one
  // whether a value was given. The test below is on the outer layer, so a call without a doctor
  // goes on with an empty doctor_id.
  auto doctor_id = read_optional_arg<std::string>(call, "doctorId");
  if (!doctor_id) return;
  auto notes = read_optional_arg<std::string>(call, "notes");
  if (!notes) return;
  auto accept_draft = read_optional_arg<bool>(call, "acceptDraft");
  if (!accept_draft) return;
  // acceptDraft becomes a plain bool at this point: left out and false both give false, and only
  // an explicit true gives true.
  answer_gated(app, std::move(call.reply),
               [item_id = std::move(*item_id), visit_id = std::move(*visit_id), doctor_id = std::move(*doctor_id),
                notes = std::move(*notes), accept = accept_draft->value_or(false)](Gated& g) -> PlanResult {
                 auto id = write_as_user(g, [&](vx::db::WriteTx& tx) {
                   return vx::db::complete_plan_item(tx, item_id, visit_id, doctor_id, notes, accept);
                 });
                 // The check returns the error before *id is touched, as a failed write has no id
                 // to read.
                 VX_APP_CHECK(id);
                 return *id;
               });
}

void performed_for_visit(App& app, Invocation& call) {
  auto visit_id = read_arg<std::string>(call, "visitId");
  if (!visit_id) return;
  answer_gated(app, std::move(call.reply), [visit_id = std::move(*visit_id)](Gated& g) -> PlanResult {
    // Held until the closure ends, so the connection outlives both the query and the building of
    // the JSON.
    auto conn = g.db.lock_reader();
    // The full qualification is needed: inside this file the bare name means the command handler
    // itself.
    auto rows = vx::db::performed_for_visit(*conn, visit_id);
    VX_APP_CHECK(rows);
    Json out = Json::array();
    for (const auto& row : *rows) out.push_back(performed_to_json(row));
    return out;
  });
}

// The date and reason are decoded first, so a member of the wrong type is refused before the item
// is touched. Both may be empty, and the data layer then decides what that means.
void plan_item_decline(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", decline_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::decline_plan_item(tx, id, input); }));
  });
}

// Takes nothing but the id, so any choice about the item's next state is made by
// reconsider_plan_item.
void plan_item_reconsider(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> PlanResult {
    return null_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::reconsider_plan_item(tx, id); }));
  });
}

}  // namespace

// The names are what callers send, and must stay in step with them; the handlers are not visible
// outside this file.
std::vector<CommandEntry> plan_work_commands() {
  return {
      {"plan_item_complete", CommandMode::Async, plan_item_complete},
      {"performed_for_visit", CommandMode::Async, performed_for_visit},
      {"plan_item_decline", CommandMode::Async, plan_item_decline},
      {"plan_item_reconsider", CommandMode::Async, plan_item_reconsider},
  };
}

}  // namespace vx::app
