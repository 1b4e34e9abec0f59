// The account statement.

#include "commands/billing/billing_group.hpp"
#include "commands/billing/statement_json.hpp"
#include "vx/db/billing/account_statement.hpp"

namespace vx::app {

namespace {

using Result = std::expected<nlohmann::ordered_json, AppError>;

// The patient is required, while either end of the period may be left out. An empty result from a
// period reader means a malformed argument that has been answered.
void billing_statement(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  auto from = read_optional_arg<std::string>(call, "from");
  if (!from) return;
  auto to = read_optional_arg<std::string>(call, "to");
  if (!to) return;
  answer_gated(app, std::move(call.reply),
               [patient = std::move(*patient), from = std::move(*from), to = std::move(*to)](Gated& g) -> Result {
                 // build_statement holds the reading connection for all of its queries.
                 auto statement = vx::db::build_statement(g.db, patient, from, to);
                 VX_APP_CHECK(statement);
                 // The statement is only reshaped here; its period goes to build_statement
                 // undecoded, as text.
                 return statement_to_json(*statement);
               });
}

}  // namespace

// A table of one entry, in the same form as the other billing tables so that they can be joined
// alike.
std::vector<CommandEntry> statement_commands() {
  return {
      {"billing_statement", CommandMode::Async, billing_statement},
  };
}

}  // namespace vx::app
