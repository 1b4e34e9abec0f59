// The recovery sheet step after first-run setup: the sheet's data, the sheet
// saved as a self-printing HTML file, and finishing the step by retyping one
// group of the code or by skipping that check. Only the signed-in owner, and
// only while the sheet is pending (setup stage 1).

#include <nlohmann/json.hpp>

#include "commands/setup/recovery_confirmation.hpp"
#include "app/optional_json.hpp"
#include "commands/setup/recovery_sheet_file.hpp"
#include "commands/setup/setup_group.hpp"
#include "commands/shared/save_target.hpp"
#include "shell/dialogs.hpp"
#include "state/app_state.hpp"
#include "dispatch/owner_gate.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

inline constexpr const char* kRecoverySkippedKey = "setup.recovery_skipped";

AppError db_failure(vx::db::DbError e) { return AppError(std::move(e)); }

// The owner, then the open store, then setup stage 1.
std::expected<vx::db::Db*, AppError> require_recovery_pending(AppState& state) {
  if (auto owner = require_owner(state); !owner) return std::unexpected(std::move(owner.error()));
  auto db = db_or_unavailable(state);
  if (!db) return db;
  auto stage = vx::db::org_setup_stage(**db);
  if (!stage) return std::unexpected(db_failure(std::move(stage.error())));
  if (*stage != vx::db::SETUP_STAGE_RECOVERY_PENDING) {
    return std::unexpected(db_failure(vx::db::DbError::forbidden("recovery sheet already confirmed")));
  }
  return db;
}

// The gate and the sheet, for the blocking work of every command here.
std::expected<std::pair<vx::db::Db*, vx::db::RecoverySheet>, AppError> pending_sheet(App& app) {
  auto state = state_or_internal(app);
  if (!state) return std::unexpected(std::move(state.error()));
  auto db = require_recovery_pending(**state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto sheet = vx::db::load_recovery_sheet(**db);
  if (!sheet) return std::unexpected(db_failure(std::move(sheet.error())));
  return std::pair{*db, std::move(*sheet)};
}

using optional_json::or_null;

void recovery_sheet(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto pending = pending_sheet(app);
    if (!pending) return std::unexpected(std::move(pending.error()));
    const vx::db::RecoverySheet& sheet = pending->second;
    nlohmann::ordered_json reply;
    reply["orgId"] = sheet.org_id;
    reply["orgNameAr"] = or_null(sheet.org_name_ar);
    reply["orgNameEn"] = or_null(sheet.org_name_en);
    reply["recoveryCode"] = sheet.recovery_code;
    reply["createdAt"] = sheet.created_at;
    return reply;
  });
}

// The argument `groupIndex`: a plain non-negative JSON integer.
std::optional<std::uint64_t> group_index_arg(Invocation& call) {
  auto it = call.args.find("groupIndex");
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "groupIndex"));
    return std::nullopt;
  }
  if (!it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0)) {
    call.reply.reject_bridge(invalid_args_text(call.command, "groupIndex", "expected a non-negative integer"));
    return std::nullopt;
  }
  return it->get<std::uint64_t>();
}

void recovery_confirm(App& app, Invocation& call) {
  auto group_index = group_index_arg(call);
  if (!group_index) return;
  auto typed = read_arg<std::string>(call, "typed");
  if (!typed) return;
  answer_from_blocking(app, std::move(call.reply), [&app, group = *group_index, typed = std::move(*typed)]() -> Result {
    auto pending = pending_sheet(app);
    if (!pending) return std::unexpected(std::move(pending.error()));
    auto& [db, sheet] = *pending;
    if (!recovery_group_matches(sheet.recovery_code, group, typed)) {
      return std::unexpected(db_failure(vx::db::DbError::validation("recovery_mismatch")));
    }
    const std::int64_t now_ms = try_app_state(app)->clocks.wall_ms();
    auto writer = db->lock_writer();
    if (auto r = vx::db::confirm_recovery_sheet(*writer, now_ms); !r) return std::unexpected(db_failure(r.error()));
    return nullptr;
  });
}

// Erasing the code and recording the skip are one transaction, so a failure
// cannot leave a finished step without its skip flag. Both tables are local:
// no clock, audit or sync record.
std::expected<void, vx::db::DbError> skip_recovery_sheet(vx::db::Db& db, std::int64_t now_ms) {
  auto writer = db.lock_writer();
  if (auto r = writer->exec("BEGIN IMMEDIATE"); !r) return std::unexpected(vx::db::db_error_from_sqlite(r.error()));
  auto body = [&]() -> std::expected<void, vx::db::DbError> {
    if (auto r = vx::db::confirm_recovery_sheet(*writer, now_ms); !r) return r;
    if (auto r = vx::db::app_kv_upsert(*writer, kRecoverySkippedKey, "true"); !r) return r;
    if (auto r = writer->exec("COMMIT"); !r) return std::unexpected(vx::db::db_error_from_sqlite(r.error()));
    return {};
  };
  auto done = body();
  if (!done && writer->in_transaction()) (void)writer->exec("ROLLBACK");
  return done;
}

void recovery_skip(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto pending = pending_sheet(app);
    if (!pending) return std::unexpected(std::move(pending.error()));
    const std::int64_t now_ms = try_app_state(app)->clocks.wall_ms();
    if (auto r = skip_recovery_sheet(*pending->first, now_ms); !r) return std::unexpected(db_failure(r.error()));
    return nullptr;
  });
}

void recovery_save(App& app, Invocation& call) {
  // The dialog's title is the interface's, in its language.
  auto title = read_optional_arg<std::string>(call, "title");
  if (!title) return;
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<vx::db::RecoverySheet>(
      app.runtime(),
      [&app]() -> std::expected<vx::db::RecoverySheet, AppError> {
        auto pending = pending_sheet(app);
        if (!pending) return std::unexpected(std::move(pending.error()));
        return std::move(pending->second);
      },
      [&app, reply, title = title->value_or("")](std::expected<vx::db::RecoverySheet, AppError> sheet) mutable {
        if (!sheet) return reply->reject(std::move(sheet.error()));
        std::string name = recovery_sheet_file_name(sheet->org_name_en);
        save_recovery_sheet_file(app, reply, std::move(*sheet), std::move(title), std::move(name));
      });
}

}  // namespace

void save_recovery_sheet_file(App& app, std::shared_ptr<Reply> reply, vx::db::RecoverySheet sheet, std::string title,
                              std::string file_name) {
  // No store connection is held while the dialog is open.
  answer_after_dialog<std::filesystem::path>(
      app, std::move(*reply), save_path_dialog(std::move(title), std::move(file_name), kRecoverySheetFilter),
      DialogPolicy::after_gated_work(),
      [&app, sheet = std::move(sheet)](DialogChoice<std::filesystem::path>& c) -> Result {
        const std::filesystem::path path = with_html_extension(c.chosen);
        // Owner-only, whole or not at all; a FIFO or a folder at the name is refused.
        if (auto r = write_saved_file(path, build_recovery_sheet_html(sheet), "recovery_save_failed",
                                      working_notes_folder(app));
            !r) {
          return std::unexpected(std::move(r.error()));
        }
        return path.string();
      });
}

std::vector<CommandEntry> recovery_sheet_commands() {
  return {
      {"recovery_sheet", CommandMode::Async, recovery_sheet},
      {"recovery_confirm", CommandMode::Async, recovery_confirm},
      {"recovery_skip", CommandMode::Async, recovery_skip},
      {"recovery_save", CommandMode::Async, recovery_save},
  };
}

}  // namespace vx::app
