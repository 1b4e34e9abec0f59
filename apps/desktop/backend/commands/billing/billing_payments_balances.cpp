// The balance commands and the bucket listing: what many patients, one
// patient or one bucket owes, and a patient's billing buckets. Each holds the
// reading connection for all of its queries and writes nothing.

#include "commands/billing/billing_group.hpp"
#include "dispatch/gate.hpp"

namespace vx::app {

namespace {

using Result = std::expected<nlohmann::ordered_json, AppError>;

// Answers one flat object per row that patient_balances returns, in its order: the patient's id
// followed by the balance figures.
void billing_balances(App& app, Invocation& call) {
  auto ids = read_arg<std::vector<std::string>>(call, "patientIds");
  if (!ids) return;
  answer_gated(app, std::move(call.reply), [ids = std::move(*ids)](Gated& g) -> Result {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // No ids means an empty array at once, without waiting for the reading connection or running a
    // query.
    if (ids.empty()) return out;
    auto conn = g.db.lock_reader();
    auto rows = vx::db::patient_balances(*conn, ids, vx::db::clinic_today(*conn));
    VX_APP_CHECK(rows);
    for (const auto& r : *rows) {
      nlohmann::ordered_json j;
      j["patientId"] = r.patient_id;
      // Kept in a named variable because items() only refers to the object; called on a temporary
      // in the loop header, it would be left dangling.
      const nlohmann::ordered_json figures = patient_balance_json(r.balance);
      for (const auto& [k, v] : figures.items()) j[k] = v;
      out.push_back(std::move(j));
    }
    return out;
  });
}

void billing_patient_balance(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    // The current day is read through the same connection as the balance and passed in, since the
    // overdue figure depends on a date.
    auto b = vx::db::patient_balance(*conn, patient, vx::db::clinic_today(*conn));
    VX_APP_CHECK(b);
    return patient_balance_json(*b);
  });
}

void billing_bucket_balance(App& app, Invocation& call) {
  auto word = read_arg<std::string>(call, "appliesTo");
  if (!word) return;
  // Checked before `id` is read, so a wrong word is reported first. Here "invoice" is refused,
  // though the instalment input accepts it.
  if (*word != "visit" && *word != "plan")
    return call.reply.reject_bridge(
        invalid_args_text(call.command, "appliesTo", "unknown variant `" + *word + "`, expected `visit` or `plan`"));
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  // Only the two words get this far, so whatever is not "plan" is "visit". A new kind has to be
  // added here as well as to the check above, or it would be read as a visit.
  const auto kind = *word == "plan" ? vx::db::AppliesTo::Plan : vx::db::AppliesTo::Visit;
  answer_gated(app, std::move(call.reply), [kind, id = std::move(*id)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto b = vx::db::bucket_balance(*conn, kind, id);
    VX_APP_CHECK(b);
    return bucket_balance_json(*b);
  });
}

void billing_buckets(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto rows = vx::db::list_billing_buckets(*conn, patient, vx::db::clinic_today(*conn));
    VX_APP_CHECK(rows);
    // An explicit array, so that a patient without buckets gets [] instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& b : *rows) out.push_back(billing_bucket_json(b));
    return out;
  });
}

}  // namespace

// Not a group of its own: payment_commands() appends these entries to its table.
std::vector<CommandEntry> balance_commands() {
  return {
      {"billing_balances", CommandMode::Async, billing_balances},
      {"billing_patient_balance", CommandMode::Async, billing_patient_balance},
      {"billing_bucket_balance", CommandMode::Async, billing_bucket_balance},
      {"billing_buckets", CommandMode::Async, billing_buckets},
  };
}

}  // namespace vx::app
