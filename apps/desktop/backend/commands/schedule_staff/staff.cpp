// The clinic's doctors (doctors_list, doctor_save, doctor_delete,
// doctor_for_me), branches (branches_list) and chairs (chairs_list,
// chair_save, chair_delete).

#include <array>

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "commands/schedule_staff/staff_input.hpp"
#include "commands/schedule_staff/staff_json.hpp"
#include "app/optional_json.hpp"
#include "vx/db/clinic/branches.hpp"
#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using optional_json::or_null;

// Takes the store's result unopened, so a command can pass a query straight in. The check comes
// first because `rows` may hold an error, and an empty result becomes [] since the array is
// created explicitly.
template <class Row, class Encode>
std::expected<ordered_json, AppError> json_list(vx::db::DbResult<std::vector<Row>> rows, Encode encode) {
  VX_APP_CHECK(rows);
  ordered_json out = ordered_json::array();
  for (const Row& row : *rows) out.push_back(encode(row));
  return out;
}

void doctors_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  // The flag is copied into the lambda, so the query does not depend on the argument's storage.
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) {
    return json_list(vx::db::list_doctors(gated.db, all), doctor_to_json);
  });
}

// Reads its arguments by hand where chair_save uses read_optional_arg for the id, so that a wrong
// `id` is worded by staff_invalid_type. The id is judged before `input`, and each refusal returns
// before the reply is moved into answer_gated.
void doctor_save(App& app, Invocation& call) {
  std::optional<std::string> id;
  // Absent and null both leave `id` empty. A value of 7 is refused with "invalid type: integer
  // `7`, expected a string" as its reason.
  if (auto it = call.args.find("id"); it != call.args.end() && !it->is_null()) {
    if (!it->is_string()) return call.reply.reject_bridge(invalid_args_text(call.command, "id", staff_invalid_type(*it, "a string")));
    id = it->get<std::string>();
  }
  auto it = call.args.find("input");
  // The missing-key text is itself wrapped as an argument error here, whereas chair_save sends it
  // unwrapped; callers that match on the text see two different forms.
  if (it == call.args.end()) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "input", missing_key_text(call.command, "input")));
  }
  auto input = doctor_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply), [id = std::move(id), input = std::move(*input)](Gated& gated) {
    return save_doctor_work(gated.db, gated.user.id, id, input);
  });
}

// Only the id comes from the call; the table is fixed and the user is the gated one.
void doctor_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    return delete_live_row(gated.db, gated.user.id, "doctors", id);
  });
}

void doctor_for_me(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto found = vx::db::doctor_for_user(gated.db, gated.user.id);
    VX_APP_CHECK(found);
    // Two layers are opened here: VX_APP_CHECK deals with a failed lookup, and or_null turns a
    // successful lookup that found no doctor into null.
    return or_null(*found);
  });
}

// Takes no arguments, so there is nothing to refuse before the gate.
void branches_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply),
               [](Gated& gated) { return json_list(vx::db::list_branches(gated.db), branch_to_json); });
}

// `includeInactive` has to be readable as a boolean before the gate is reached; its value goes to
// the store as the second argument.
void chairs_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) {
    return json_list(vx::db::list_chairs(gated.db, all), chair_to_json);
  });
}

void chair_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  // The record is decoded in full before answer_gated, so malformed input is refused without
  // opening a transaction.
  auto input = chair_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 // The save runs inside one write transaction under the gated user, and `saved` is
                 // checked before its value becomes the reply.
                 auto saved = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) { return vx::db::save_chair(tx, id, input); });
                 VX_APP_CHECK(saved);
                 return ordered_json(*saved);
               });
}

// Shares delete_live_row with doctor_delete, so both deletions follow the same rules and answer
// null on success.
void chair_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    return delete_live_row(gated.db, gated.user.id, "chairs", id);
  });
}

}  // namespace

// Stands outside the unnamed namespace because the group header declares it. It needs only a
// database, a user id and the decoded input, so it can run without an Invocation or a gate; the
// caller must have settled who the user is.
std::expected<nlohmann::ordered_json, AppError> save_doctor_work(vx::db::Db& db, const std::string& user_id,
                                                                 const std::optional<std::string>& id,
                                                                 const vx::db::DoctorInput& input) {
  auto saved = vx::db::with_write_tx(db, vx::db::Actor{user_id, vx::db::WriteSource::Ui},
                                     [&](vx::db::WriteTx& tx) { return vx::db::save_doctor(tx, id, input); });
  VX_APP_CHECK(saved);
  return ordered_json(*saved);
}

// Each name is tied to its handler here alone, so renaming a command means changing this entry,
// not the function.
std::vector<CommandEntry> staff_commands() {
  return {{"doctors_list", CommandMode::Async, doctors_list},   {"doctor_save", CommandMode::Async, doctor_save},
          {"doctor_delete", CommandMode::Async, doctor_delete}, {"doctor_for_me", CommandMode::Async, doctor_for_me},
          {"branches_list", CommandMode::Async, branches_list}, {"chairs_list", CommandMode::Async, chairs_list},
          {"chair_save", CommandMode::Async, chair_save},       {"chair_delete", CommandMode::Async, chair_delete}};
}

}  // namespace vx::app
