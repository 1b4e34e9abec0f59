// The doctors' cloud accounts: adding one (which also turns the doctors' page
// on, once the service created it), a new password, the list and the removal.
// The clinic stores none of these accounts; the service's answers pass
// through untouched.

#include <memory>

#include "commands/doctors/doctors_group.hpp"
#include "commands/doctors/owner_request.hpp"
#include "commands/setup/setup_group.hpp"
#include "app/optional_json.hpp"
#include "sync/doctors_digest.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/core/unicode_text.hpp"
#include "vx/db/publish/doctors_digest.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

// The two JSON types differ in how they store objects, so the reply is converted through its text.
// The source is wiped afterwards, so callers must not read `answer->reply` again.
Json passed_through(nlohmann::json& reply) {
  Json out = Json::parse(reply.dump());
  vx::cloud::wipe_json(reply);
  return out;
}

// Reads the credentials and the command's own texts, then runs `work` on the
// blocking pool. The call's arguments and their text are wiped once read.
template <class Work>
void run_owner_command(App& app, Invocation& call, OwnerCredentials credentials, Work work) {
  // From here on the arguments are gone, so a handler has to read every one of them before it
  // calls run_owner_command.
  vx::cloud::wipe_json(call.args);
  drop_secret_string(call.body);
  // The credentials record cannot be copied. Through the shared pointer all copies of the closure
  // use one record, and its destructor wipes the secrets when the last copy goes.
  auto shared = std::make_shared<OwnerCredentials>(std::move(credentials));
  // Mutable because `work` may move its request body out when it runs; it is meant to run once.
  answer_from_blocking(app, std::move(call.reply), [&app, shared, work = std::move(work)]() mutable -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    return work(**state, *shared);
  });
}

// Two steps that share no transaction: the service creates the account first, then the device
// turns the doctors' page on. When the service refuses, the local switch is not touched.
void doctor_add(App& app, Invocation& call) {
  auto credentials = read_owner_credentials(call);
  if (!credentials) return;
  auto email = read_arg<std::string>(call, "doctorEmail");
  if (!email) return;
  auto password = read_arg<std::string>(call, "doctorPassword");
  if (!password) return;
  // Two levels of optional: an empty outer one means the argument was refused and answered, an
  // empty inner one means no name was given, which is sent as null.
  auto name = read_optional_arg<std::string>(call, "doctorName");
  if (!name) {
    // This return comes before the regular wipe below, so the password is cleared here.
    drop_secret_string(*password);
    return;
  }
  // The email is trimmed, while the password goes out exactly as typed, since spaces may belong to
  // it.
  nlohmann::json body = {{"action", "add"},
                         {"email", std::string(vx::core::trim_white_space(*email))},
                         {"password", *password},
                         {"name", or_null(*name)}};
  // The body holds its own copy by now; this clears the local one.
  drop_secret_string(*password);
  run_owner_command(app, call, std::move(*credentials),
                    [body = std::move(body)](AppState& state, const OwnerCredentials& c) mutable -> Result {
                      // Moved, not copied: doctor_admin_request wipes the body it receives, and a
                      // copy would leave the password behind in the closure.
                      auto answer = doctor_admin_request(state, c, std::move(body));
                      if (!answer) return std::unexpected(std::move(answer.error()));
                      // The account exists in the service from here on, whatever follows.
                      Json reply = passed_through(answer->reply);
                      // The store is asked for only after the service has answered, so no
                      // connection is held during the network call.
                      auto db = db_or_unavailable(state);
                      if (!db) return std::unexpected(std::move(db.error()));
                      // The write is recorded under the owner's local user id, as
                      // doctor_admin_request returned it, not under the typed email. Setting the
                      // switch is harmless when it is already on.
                      auto written = vx::db::with_write_tx(
                          **db, vx::db::Actor{answer->owner.id, vx::db::WriteSource::Ui},
                          [](vx::db::WriteTx& tx) { return vx::db::set_doctor_phone_access(tx, true); });
                      VX_APP_CHECK(written);
                      // Comes after the write has succeeded, so the digest is republished with the
                      // page already turned on.
                      republish_doctors_digest(state);
                      return reply;
                    });
}

// Changes the password in the service alone: the local store is not written and the digest is not
// republished. The doctor is named by the service's user id, not by email.
void doctor_set_password(App& app, Invocation& call) {
  auto credentials = read_owner_credentials(call);
  if (!credentials) return;
  auto user_id = read_arg<std::string>(call, "userId");
  if (!user_id) return;
  auto password = read_arg<std::string>(call, "doctorPassword");
  if (!password) return;
  nlohmann::json body = {{"action", "set_password"}, {"user_id", *user_id}, {"password", *password}};
  drop_secret_string(*password);
  run_owner_command(app, call, std::move(*credentials),
                    [body = std::move(body)](AppState& state, const OwnerCredentials& c) mutable -> Result {
                      auto answer = doctor_admin_request(state, c, std::move(body));
                      if (!answer) return std::unexpected(std::move(answer.error()));
                      return passed_through(answer->reply);
                    });
}

// Needs the owner's credentials although it only reads, because the list comes from the service on
// each call.
void doctor_accounts_list(App& app, Invocation& call) {
  auto credentials = read_owner_credentials(call);
  if (!credentials) return;
  run_owner_command(app, call, std::move(*credentials), [](AppState& state, const OwnerCredentials& c) -> Result {
    auto answer = doctor_admin_request(state, c, nlohmann::json{{"action", "list"}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    return passed_through(answer->reply);
  });
}

void doctor_remove(App& app, Invocation& call) {
  auto credentials = read_owner_credentials(call);
  if (!credentials) return;
  auto user_id = read_arg<std::string>(call, "userId");
  if (!user_id) return;
  run_owner_command(app, call, std::move(*credentials),
                    [user_id = std::move(*user_id)](AppState& state, const OwnerCredentials& c) -> Result {
                      auto answer =
                          doctor_admin_request(state, c, nlohmann::json{{"action", "remove"}, {"user_id", user_id}});
                      if (!answer) return std::unexpected(std::move(answer.error()));
                      Json reply = passed_through(answer->reply);
                      // Runs only once the service has confirmed the removal. The page's switch
                      // stays as it is, even if no doctor is left.
                      republish_doctors_digest(state);
                      return reply;
                    });
}

}  // namespace

std::vector<CommandEntry> doctor_account_commands() {
  return {{"doctor_accounts_list", CommandMode::Async, doctor_accounts_list},
          {"doctor_add", CommandMode::Async, doctor_add},
          {"doctor_set_password", CommandMode::Async, doctor_set_password},
          {"doctor_remove", CommandMode::Async, doctor_remove}};
}

}  // namespace vx::app
