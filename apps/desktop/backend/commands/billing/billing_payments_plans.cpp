// The instalment plan commands: creating and cancelling a plan, each in one
// write transaction of the signed-in user, and listing a patient's plans,
// active ones first, on the reading connection held for all of the listing's
// queries.

#include "commands/billing/billing_group.hpp"
#include "commands/shared/record_args.hpp"
#include "commands/shared/user_write.hpp"
#include "dispatch/gate.hpp"

namespace vx::app {

namespace {

using Result = std::expected<nlohmann::ordered_json, AppError>;

void installments_create(App& app, Invocation& call) {
  auto input = read_record_arg(call, "input", installment_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [input = std::move(*input)](Gated& g) -> Result {
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::create_installment_plan(tx, input); });
    VX_APP_CHECK(id);
    return *id;
  });
}

void installments_list(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    const std::string today = vx::db::clinic_today(*conn);
    auto plans = vx::db::installment_plans_for_patient(*conn, patient, today);
    VX_APP_CHECK(plans);
    vx::db::sort_installment_rows(*plans);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : *plans) out.push_back(installment_plan_json(p));
    return out;
  });
}

void installments_cancel(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::cancel_installment_plan(tx, id); }));
  });
}

}  // namespace

std::vector<CommandEntry> installment_plan_commands() {
  return {
      {"installments_create", CommandMode::Async, installments_create},
      {"installments_list", CommandMode::Async, installments_list},
      {"installments_cancel", CommandMode::Async, installments_cancel},
  };
}

}  // namespace vx::app
