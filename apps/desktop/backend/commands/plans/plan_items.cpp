// The plan item commands: adding a catalogue procedure to a plan, editing an
// item, removing it, and switching it between planned and in progress. Each
// runs one operation in one write transaction of the signed-in user.

#include "commands/plans/plan_input.hpp"
#include "commands/plans/plans_group.hpp"
#include "commands/shared/user_write.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::app {

namespace {

// The plan id travels as its own argument, apart from the item record, and both are decoded before
// the gate is entered.
void plan_item_add(App& app, Invocation& call) {
  auto plan_id = read_arg<std::string>(call, "planId");
  if (!plan_id) return;
  auto input = read_record_arg(call, "input", item_input_from_json);
  if (!input) return;
  // The decoder leaves plan_id unset, so it is filled in here. This has to be a copy made before
  // the closure below, which moves the same id away.
  input->plan_id = *plan_id;
  answer_gated(app, std::move(call.reply),
               [plan_id = std::move(*plan_id), input = std::move(*input)](Gated& g) -> PlanResult {
                 auto id = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::add_plan_item(tx, plan_id, input); });
                 // Must come before *id is read, since a failed write holds no id.
                 VX_APP_CHECK(id);
                 return *id;
               });
}

// The input replaces the item's editable details as a whole: the decoder demands quantity and
// price even when only a text changes.
void plan_item_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", item_update_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_plan_item(tx, id, input); }));
  });
}

void plan_item_remove(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> PlanResult {
    return null_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::remove_plan_item(tx, id); }));
  });
}

// The status word is parsed ahead of the gate, so an unknown one is turned down without a
// transaction. For example "paused" is rejected with "unknown variant `paused`" and the list of
// accepted words.
void plan_item_set_status(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto text = read_arg<std::string>(call, "status");
  if (!text) return;
  auto status = vx::db::parse_item_status(*text);
  if (!status) {
    return call.reply.reject_bridge(invalid_args_text(
        call.command, "status",
        "unknown variant `" + *text + "`, expected one of `planned`, `in_progress`, `done`, `declined`"));
  }
  // A word that parses is not yet an allowed change; set_plan_item_status receives it and its
  // error, if any, becomes the reply.
  answer_gated(app, std::move(call.reply), [id = std::move(*id), status = *status](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::set_plan_item_status(tx, id, status); }));
  });
}

}  // namespace

// The handlers are local to this file, so this table is how the dispatcher reaches them. The texts
// are the command names that callers use.
std::vector<CommandEntry> plan_item_commands() {
  return {
      {"plan_item_add", CommandMode::Async, plan_item_add},
      {"plan_item_update", CommandMode::Async, plan_item_update},
      {"plan_item_remove", CommandMode::Async, plan_item_remove},
      {"plan_item_set_status", CommandMode::Async, plan_item_set_status},
  };
}

}  // namespace vx::app
