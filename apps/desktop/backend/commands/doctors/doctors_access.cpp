// The doctors' page switch: turned on or off first in the cloud service, then
// on the device; and the page's status for the settings screen.

#include <memory>

#include "commands/doctors/doctors_group.hpp"
#include "commands/doctors/owner_request.hpp"
#include "commands/setup/setup_group.hpp"
#include "app/optional_json.hpp"
#include "cloud/cloud_client.hpp"
#include "dispatch/owner_gate.hpp"
#include "sync/doctors_digest.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/db/publish/doctors_digest.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

// The service is asked first, so a refusal or a failed sign-in leaves the switch stored on the
// device as it was. The local write follows only a successful answer.
void doctors_set_access(App& app, Invocation& call) {
  auto credentials = read_owner_credentials(call);
  if (!credentials) return;
  auto on = read_arg<bool>(call, "on");
  if (!on) return;
  // Credentials and `on` have been read by now; nothing may read the arguments after this wipe.
  vx::cloud::wipe_json(call.args);
  drop_secret_string(call.body);
  // Shared because the record cannot be copied; its destructor wipes the secrets when the last
  // copy of the closure is gone.
  auto shared = std::make_shared<OwnerCredentials>(std::move(*credentials));
  answer_from_blocking(app, std::move(call.reply), [&app, shared, on = *on]() -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    AppState& s = **state;
    auto answer = doctor_admin_request(s, *shared, nlohmann::json{{"action", "access"}, {"on", on}});
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The reply's content is not passed on. Only `answer->owner` is used below, as the author of
    // the write.
    vx::cloud::wipe_json(answer->reply);
    auto db = db_or_unavailable(s);
    if (!db) return std::unexpected(std::move(db.error()));
    auto written = vx::db::with_write_tx(**db, vx::db::Actor{answer->owner.id, vx::db::WriteSource::Ui},
                                         [on](vx::db::WriteTx& tx) { return vx::db::set_doctor_phone_access(tx, on); });
    if (!written) return std::unexpected(AppError(std::move(written.error())));
    // Taking the schedule off the phones is the service's part of "access".
    if (on) republish_doctors_digest(s);
    // `on` is the value just written, so the status is built from it without reading the switch
    // again.
    return build_doctors_status(s, on);
  });
}

// Answers from the device alone: the owner gate applies, but no cloud credentials are read and no
// request is sent to the service.
void doctors_status(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    AppState& s = **state;
    // The gate comes before the store is opened, so a caller who is not the owner learns nothing
    // about the switch.
    if (auto owner = require_owner(s); !owner) return std::unexpected(std::move(owner.error()));
    auto db = db_or_unavailable(s);
    if (!db) return std::unexpected(std::move(db.error()));
    auto on = vx::db::read_doctor_phone_access(**db);
    if (!on) return std::unexpected(AppError(std::move(on.error())));
    return build_doctors_status(s, *on);
  });
}

}  // namespace

std::string doctors_page_url() { return built_in_doctors_page(); }

// The switch is passed in because both callers already know it: one has just written it, the other
// has just read it.
std::expected<Json, AppError> build_doctors_status(AppState& state, bool enabled) {
  // This only looks at which relay is set up; it does not test whether the service can be reached.
  const bool cloud_ready = relay_kind(state) == "supabase";
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto published = vx::db::load_publish_state(**db);
  if (!published) return std::unexpected(AppError(std::move(published.error())));
  Json j = Json::object();
  j["enabled"] = enabled;
  j["pageUrl"] = doctors_page_url();
  j["cloudReady"] = cloud_ready;
  // Becomes null when the publish state holds no time.
  j["lastPublishedAt"] = or_null(published->last_published_at);
  return j;
}

std::vector<CommandEntry> doctors_access_commands() {
  return {{"doctors_set_access", CommandMode::Async, doctors_set_access},
          {"doctors_status", CommandMode::Async, doctors_status}};
}

}  // namespace vx::app
