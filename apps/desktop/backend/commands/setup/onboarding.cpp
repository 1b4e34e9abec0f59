// The getting-started checklist of the home screen: what a new clinic still
// has to do, worked out afresh from its data, and the device's flag that
// hides the list.

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/modules/app_kv.hpp"
#include "vx/db/modules/backup_config.hpp"

namespace vx::app {

namespace {

inline constexpr const char* kDismissedKey = "onboarding.dismissed";

vx::db::DbResult<std::int64_t> count(vx::db::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(vx::db::db_error_from_sqlite(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(vx::db::db_error_from_sqlite(row.error()));
  return *row ? st->column_int64(0) : 0;
}

std::uint32_t as_u32(std::int64_t n) {
  return n <= 0 ? 0u : n > std::int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

vx::db::DbResult<bool> dismissed(vx::db::Db& db) {
  auto stored = vx::db::app_kv_get(db, kDismissedKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return false;
  const nlohmann::json value = nlohmann::json::parse(**stored, nullptr, false);
  return value.is_boolean() && value.get<bool>();
}

std::expected<nlohmann::ordered_json, AppError> status(Gated& g) {
  std::int64_t doctors = 0, chairs = 0, priced = 0, test_prints = 0;
  {
    auto conn = g.db.lock_reader();
    const std::pair<const char*, std::int64_t*> counts[] = {
        {"SELECT count(*) FROM doctors WHERE deleted_at IS NULL AND active = 1", &doctors},
        {"SELECT count(*) FROM chairs WHERE deleted_at IS NULL AND active = 1", &chairs},
        {"SELECT count(*) FROM procedures_catalog WHERE deleted_at IS NULL AND active = 1 AND default_price_pt > 0",
         &priced},
        {"SELECT count(*) FROM print_log WHERE doc_kind = 'test' AND deleted_at IS NULL", &test_prints},
    };
    for (const auto& [sql, out] : counts) {
      auto n = count(*conn, sql);
      if (!n) return std::unexpected(AppError(std::move(n.error())));
      *out = *n;
    }
  }
  auto backup = vx::db::load_backup_config(g.db);
  const bool folder_set = backup && backup->folder.has_value();
  auto hidden = dismissed(g.db);
  if (!hidden) return std::unexpected(AppError(std::move(hidden.error())));

  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["doctors"] = as_u32(doctors);
  record["chairs"] = as_u32(chairs);
  record["pricedProcedures"] = as_u32(priced);
  record["backupFolderSet"] = folder_set;
  record["testPagePrinted"] = test_prints > 0;
  record["dismissed"] = *hidden;
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["status"] = std::move(record);
  return reply;
}

void onboarding_status(App& app, Invocation& call) { answer_gated(app, std::move(call.reply), status); }

void onboarding_set_dismissed(App& app, Invocation& call) {
  auto flag = read_arg<bool>(call, "dismissed");
  if (!flag) return;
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
