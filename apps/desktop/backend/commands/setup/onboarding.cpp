// The getting-started checklist of the home screen: what a new clinic still
// has to do, worked out afresh from its data, and the device's flag that
// hides the list.

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/clinic/setup_progress.hpp"

namespace vx::app {

namespace {

// The choice is stored under this key; renaming it would bring hidden lists back.
inline constexpr const char* kDismissedKey = "onboarding.dismissed";

// Clamps instead of wrapping: -3 becomes 0 and 5000000000 becomes 4294967295, so the cast only
// sees values that fit.
std::uint32_t as_u32(std::int64_t n) {
  return n <= 0 ? 0u : n > std::int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

std::expected<nlohmann::ordered_json, AppError> status(Gated& g) {
  // The lambda ends the hold on the reader connection before the backup configuration and the flag
  // are read through g.db.
  vx::db::DbResult<vx::db::SetupProgress> counted = [&] {
    auto conn = g.db.lock_reader();
    return vx::db::count_setup_progress(*conn);
  }();
  VX_APP_CHECK(counted);
  auto backup = vx::db::load_backup_config(g.db);
  // A configuration that cannot be loaded counts as no folder set, whereas a failure of the counts
  // or of the flag fails the whole command.
  const bool folder_set = backup && backup->folder.has_value();
  auto hidden = vx::db::app_kv_get_bool(g.db, kDismissedKey);
  VX_APP_CHECK(hidden);

  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["doctors"] = as_u32(counted->active_doctors);
  record["chairs"] = as_u32(counted->active_chairs);
  record["pricedProcedures"] = as_u32(counted->priced_procedures);
  record["backupFolderSet"] = folder_set;
  record["testPagePrinted"] = counted->test_prints > 0;
  record["dismissed"] = *hidden;
  // The record is nested under "status", so the interface reads reply.status.doctors and not
  // reply.doctors.
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["status"] = std::move(record);
  return reply;
}

void onboarding_status(App& app, Invocation& call) { answer_gated(app, std::move(call.reply), status); }

void onboarding_set_dismissed(App& app, Invocation& call) {
  auto flag = read_arg<bool>(call, "dismissed");
  if (!flag) return;
  // The flag is stored as given, so false shows the list again. Success answers with null.
  answer_gated(app, std::move(call.reply), [flag = *flag](Gated& g) -> std::expected<nlohmann::ordered_json, AppError> {
    if (auto r = vx::db::app_kv_set_bool(g.db, kDismissedKey, flag); !r) return std::unexpected(AppError(r.error()));
    return nullptr;
  });
}

}  // namespace

std::vector<CommandEntry> onboarding_commands() {
  return {
      {"onboarding_status", CommandMode::Async, onboarding_status},
      {"onboarding_set_dismissed", CommandMode::Async, onboarding_set_dismissed},
  };
}

}  // namespace vx::app
