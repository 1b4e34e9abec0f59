// The plan commands that write a plan as a whole or its phases: creating and
// editing a plan, moving its status, deleting it, and adding, renaming,
// deleting and reordering its phases. Each runs one operation in one write
// transaction of the signed-in user; ids are used exactly as sent.

#include "commands/plans/plan_input.hpp"
#include "commands/plans/plans_group.hpp"
#include "commands/shared/user_write.hpp"
#include "vx/db/clinical/plan_phases.hpp"
#include "vx/db/clinical/plan_status.hpp"

namespace vx::app {

namespace {

// Each handler here works in two stages. It first decodes its arguments and returns at the first
// one that fails, before call.reply is moved and before a transaction starts. Then it hands
// answer_gated a lambda that owns the decoded values, and inside it write_as_user runs a single
// store call. Creating a plan or adding a phase answers with the new id; the other commands go
// through null_or_error. Since answer_gated takes over call.reply, whatever has to be refused as a
// bad argument must be refused before that call.
void plan_create(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  auto input = read_record_arg(call, "input", plan_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply),
               [patient_id = std::move(*patient_id), input = std::move(*input)](Gated& g) -> PlanResult {
                 // The inner lambda borrows by reference what the outer one owns. That holds
                 // because the write's result is used right here, while the outer lambda is still
                 // running.
                 auto id = write_as_user(g, [&](vx::db::WriteTx& tx) {
                   return vx::db::create_treatment_plan(tx, patient_id, input.title, input.notes, input.doctor_id);
                 });
                 // The check stands before the dereference because there is an id to read only
                 // when the write succeeded.
                 VX_APP_CHECK(id);
                 return *id;
               });
}

// Shares its decoder with plan_create but passes the input on whole, where plan_create picks out
// title, notes and doctor_id. A field added to the input therefore reaches update_plan by itself,
// but has to be passed by hand on creation.
void plan_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", plan_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& g) -> PlanResult {
                 return null_or_error(
                     write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_plan(tx, id, input); }));
               });
}

void plan_set_status(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto text = read_arg<std::string>(call, "status");
  if (!text) return;
  // Parsed before the gate, so an unknown word is refused as a bad argument and the lambda carries
  // the parsed status, not the text.
  auto status = vx::db::parse_plan_status(*text);
  if (!status) {
    // The four names are spelled out in this message, so they have to be kept in step with
    // parse_plan_status.
    return call.reply.reject_bridge(invalid_args_text(
        call.command, "status",
        "unknown variant `" + *text + "`, expected one of `draft`, `accepted`, `completed`, `cancelled`"));
  }
  answer_gated(app, std::move(call.reply), [id = std::move(*id), status = *status](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::set_plan_status(tx, id, status); }));
  });
}

void plan_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> PlanResult {
    return null_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::delete_plan(tx, id); }));
  });
}

void plan_phase_add(App& app, Invocation& call) {
  auto plan_id = read_arg<std::string>(call, "planId");
  if (!plan_id) return;
  auto name = read_arg<std::string>(call, "name");
  if (!name) return;
  answer_gated(app, std::move(call.reply),
               [plan_id = std::move(*plan_id), name = std::move(*name)](Gated& g) -> PlanResult {
                 auto id = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::add_plan_phase(tx, plan_id, name); });
                 VX_APP_CHECK(id);
                 return *id;
               });
}

void plan_phase_rename(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto name = read_arg<std::string>(call, "name");
  if (!name) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), name = std::move(*name)](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::rename_plan_phase(tx, id, name); }));
  });
}

void plan_phase_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> PlanResult {
    return null_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::delete_plan_phase(tx, id); }));
  });
}

// The position of each id in the list carries the new order. Nothing here tests for an empty list
// or a repeated id; the answer then is whatever reorder_plan_phases returns.
void plan_phases_reorder(App& app, Invocation& call) {
  auto ids = read_arg<std::vector<std::string>>(call, "ids");
  if (!ids) return;
  answer_gated(app, std::move(call.reply), [ids = std::move(*ids)](Gated& g) -> PlanResult {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::reorder_plan_phases(tx, ids); }));
  });
}

}  // namespace

// The handlers are local to this source, so a command can be reached only through its row here.
std::vector<CommandEntry> plan_write_commands() {
  return {
      {"plan_create", CommandMode::Async, plan_create},
      {"plan_update", CommandMode::Async, plan_update},
      {"plan_set_status", CommandMode::Async, plan_set_status},
      {"plan_delete", CommandMode::Async, plan_delete},
      {"plan_phase_add", CommandMode::Async, plan_phase_add},
      {"plan_phase_rename", CommandMode::Async, plan_phase_rename},
      {"plan_phase_delete", CommandMode::Async, plan_phase_delete},
      {"plan_phases_reorder", CommandMode::Async, plan_phases_reorder},
  };
}

}  // namespace vx::app
