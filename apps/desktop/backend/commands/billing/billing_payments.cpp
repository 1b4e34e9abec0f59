// Payment, balance and instalment commands. The payment commands here:
// recording and reversing a payment, each in one write transaction of the
// signed-in user, and reading one payment or a patient's payments on the
// reading connection. The money rules are the billing data's.

#include "commands/billing/billing_group.hpp"
#include "commands/shared/user_write.hpp"
#include "commands/plans/plans_group.hpp"
#include "dispatch/gate.hpp"

namespace vx::app {

namespace {

using Result = std::expected<nlohmann::ordered_json, AppError>;

// payment_input_from_json settles the shape and types of the input before the session gate is
// entered; record_payment then works on a complete record inside the transaction.
void payment_record(App& app, Invocation& call) {
  auto input = read_record_arg(call, "input", payment_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [input = std::move(*input)](Gated& g) -> Result {
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::record_payment(tx, input); });
    // The result is checked before it is dereferenced, so a failed write answers with its error.
    // On success the answer is the value record_payment returned.
    VX_APP_CHECK(id);
    return *id;
  });
}

// Both arguments are required. The answer is what reverse_payment returns, not a view of the
// payment; a caller that wants the view asks payment_get.
void payment_reverse(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto reason = read_arg<std::string>(call, "reason");
  if (!reason) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), reason = std::move(*reason)](Gated& g) -> Result {
    auto made = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::reverse_payment(tx, id, reason); });
    VX_APP_CHECK(made);
    return *made;
  });
}

void payment_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto view = vx::db::payment_load(*conn, id);
    VX_APP_CHECK(view);
    return payment_view_json(*view);
  });
}

void payments_list(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto views = vx::db::payments_for_patient(*conn, patient);
    VX_APP_CHECK(views);
    // Made an array explicitly, so a patient without payments gets [] and not null, which a
    // default-constructed value would be.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& v : *views) out.push_back(payment_view_json(v));
    return out;
  });
}

}  // namespace

// Joins this group's own commands with those of the instalment plan and balance tables, so
// registering this one table brings in all three.
std::vector<CommandEntry> payment_commands() {
  std::vector<CommandEntry> table = {
      {"payment_record", CommandMode::Async, payment_record},
      {"payment_reverse", CommandMode::Async, payment_reverse},
      {"payment_get", CommandMode::Async, payment_get},
      {"payments_list", CommandMode::Async, payments_list},
  };
  // Both names are functions of the same type, which lets them stand in one braced list; each is
  // called once and its entries are appended after the four above.
  for (auto part : {installment_plan_commands, balance_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
