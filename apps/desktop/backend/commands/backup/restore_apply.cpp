// Applying the remembered backup: a merge into this clinic now, or a replace
// staged for the next start behind the owner's typed confirmation and a
// safety backup of the current data. One restore at a time: every restore
// holds the database-key mutex, as every backup does.

#include <nlohmann/json.hpp>

#include "backup/backup_info_json.hpp"
#include "backup/backup_run.hpp"
#include "commands/groups.hpp"
#include "commands/backup/restore_group.hpp"
#include "commands/shared/job_progress.hpp"
#include "commands/shared/state_access.hpp"
#include "dispatch/gate.hpp"
#include "app/optional_json.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/backup/merge_restore.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/backup/restore_inspection.hpp"
#include "vx/db/backup/staged_restore.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;
namespace fs = std::filesystem;

// The progress event shared with the other long jobs.

AppError code_error(std::string_view code) { return AppError(vx::db::DbError::validation(code)); }

// Either clinic name, trimmed and lower-cased, matches the typed text.
std::expected<void, AppError> check_confirmation(vx::db::Db& db, const std::optional<std::string>& confirm) {
  // An absent confirmation is treated as empty text. For example " Clinic A " typed against the
  // stored name "clinic a" matches, as both sides go through the same normalization.
  const std::string typed = vx::db::normalize_username(confirm.value_or(""));
  auto profile = vx::db::load_org_profile(db);
  VX_APP_CHECK(profile);
  // Comes after the profile is loaded, so a failed read answers its own error and not a mismatch.
  // Blank text can never confirm, even in a clinic with no name set.
  if (typed.empty()) return std::unexpected(code_error("restore_confirm_mismatch"));
  for (const auto& name : {profile->name_ar, profile->name_en}) {
    if (!name) continue;
    const std::string accepted = vx::db::normalize_username(*name);
    if (!accepted.empty() && accepted == typed) return {};
  }
  return std::unexpected(code_error("restore_confirm_mismatch"));
}

// This computer as the restored data is told of it: its id (whether the
// backup was its own), its name, which its new identity keeps, and its
// backup settings and status, which its own backup keeps.
vx::db::DbResult<vx::db::RestoreTarget> live_computer(vx::db::Db& db) {
  // Read from the live database before the next start replaces it. Either setting that can't be
  // read fails the whole call, so the staging never gets a half-filled target.
  vx::db::RestoreTarget target;
  target.device_id = db.device_id();
  target.device_name = vx::db::local_device_name(db);
  auto config = vx::db::app_kv_get(db, vx::db::BACKUP_CONFIG_KEY);
  if (!config) return std::unexpected(std::move(config.error()));
  auto status = vx::db::app_kv_get(db, vx::db::BACKUP_STATUS_KEY);
  if (!status) return std::unexpected(std::move(status.error()));
  target.backup_config = std::move(*config);
  target.backup_status = std::move(*status);
  return target;
}

// The safety backup and the staging, under the key's mutex; the safety file's name.
std::expected<std::string, AppError> replace_with_safety(AppState& state, vx::db::Db& db,
                                                          const vx::db::OpenedBackup& backup) {
  // Held until the function returns, so no other holder of this mutex runs between the safety
  // backup and the staging, and the key reference below stays valid. The caller must not already
  // hold it.
  std::lock_guard key_lock(state.db_key_mutex);
  const auto& key = state.db_key;
  // The fixed-size span below requires exactly 32 bytes; any other length would be undefined
  // behaviour, so it is refused here.
  if (!key || key->size() != 32) return std::unexpected(AppError::unavailable("database key"));
  // A clock set before 1970 gives a negative time; clamped to 0 it yields
  // "safety-before-restore-0.qlbak" rather than a name with a second dash.
  const std::int64_t now = std::max<std::int64_t>(0, state.clocks.wall_ms());
  const std::string name = "safety-before-restore-" + std::to_string(now) + ".qlbak";
  const fs::path path = state.data_dir / "backups" / "safety" / name;
  // Noted, so that a kill inside it leaves nothing in the folder after the next start.
  const vx::db::BackupWriteOptions options = backup_write_options(state.data_dir);
  auto written = vx::db::write_backup_file(db, std::span<const std::uint8_t, 32>(key->span().data(), 32),
                                           state.blobs_dir, path, state.app_version, options);
  // Nothing is staged unless the safety backup was written. An Io failure gets its own code here,
  // unlike the saved copy, which answers it as internal.
  if (!written) {
    if (written.error().is(vx::db::DbErrorKind::Io)) return std::unexpected(code_error("backup_write_failed"));
    return std::unexpected(AppError(std::move(written.error())));
  }
  auto target = live_computer(db);
  VX_APP_CHECK(target);
  // When staging fails the error is returned, but the safety file just written is not removed
  // here.
  VX_APP_TRY(vx::db::stage_replace_restore(state.data_dir, backup, vx::db::sync_path_to_disk, *target));
  return name;
}

// Called only once staging has succeeded, so a refused or failed replace writes no note. A null
// safetyFile marks a replace on a computer without a clinic, and user is null there too.
void write_restore_note(AppState& state, const std::string& file, const std::optional<std::string>& safety,
                        const std::optional<vx::db::User>& user) {
  nlohmann::json note = {{"at", std::max<std::int64_t>(0, state.clocks.wall_ms())},
                         {"file", file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file)},
                         {"mode", "replace"},
                         {"safetyFile", or_null(safety)},
                         {"user", user ? nlohmann::json(user->username) : nlohmann::json(nullptr)}};
  const std::string text = note.dump();
  // The restore goes ahead without its note.
  (void)vx::db::write_file_atomically(vx::db::restore_pending_dir(state.data_dir) / "info.json",
                                      std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Json merge_json(const vx::db::MergeSummary& s) {
  // Starts as an object so that a merge that added nothing answers {} for addedByTable instead of
  // null.
  Json by_table = Json::object();
  for (const auto& [table, n] : s.added_by_table) by_table[table] = n;
  Json out;
  out["added"] = s.added;
  out["updated"] = s.updated;
  out["kept"] = s.kept;
  out["conflicts"] = s.conflicts;
  out["blobsCopied"] = s.blobs_copied;
  out["addedByTable"] = std::move(by_table);
  return out;
}

// Runs the gates, opens the remembered backup, then either stages a replace or merges at once.
// Each failure returns before the choice is cleared at the end, so a mistyped clinic name can be
// corrected and sent again without choosing the file anew.
Result apply_restore(App& app, AppState& state, const std::string& mode, const std::optional<std::string>& confirm,
                     const std::optional<std::string>& device_name) {
  // Everything other than "replace" takes the merge path, so the caller must have checked the mode
  // first.
  const bool replace = mode == "replace";
  auto has_org = restore_session_gate(state, replace);
  if (!has_org) return std::unexpected(std::move(has_org.error()));
  std::optional<vx::db::User> user;
  // Without a clinic there is no session to require, and user stays empty. With one, a signed-in
  // user is needed for both modes.
  if (*has_org) {
    auto u = require_session(state);
    if (!u) return std::unexpected(std::move(u.error()));
    user = std::move(*u);
  }
  // Works on a copy, so the file and key stay the same through the long steps below even if the
  // shared choice changes.
  auto picked = copy_choice(state);
  if (!picked) return std::unexpected(std::move(picked.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  // The remembered code is read in place: no copy of it outlives the pick.
  auto opened = vx::db::read_backup_with_key_text(
      picked->file, *db, picked->key.size() ? std::optional<std::string_view>(picked->key.view()) : std::nullopt);
  VX_APP_CHECK(opened);
  const std::string file = display_file_name(picked->file);

  Json outcome;
  if (replace) {
    std::optional<std::string> safety;
    if (*has_org) {
      // Checked before the safety backup, so a wrong name costs no backup file and stages nothing.
      if (auto ok = check_confirmation(**db, confirm); !ok) return std::unexpected(std::move(ok.error()));
      auto name = replace_with_safety(state, **db, *opened);
      if (!name) return std::unexpected(std::move(name.error()));
      safety = std::move(*name);
    } else {
      // A new computer is named as a joining one is.
      auto name = vx::db::validate_device_name(device_name.value_or(""));
      VX_APP_CHECK(name);
      // Only the name is set: there is no clinic here whose device id, backup settings or status
      // should carry over. For the same reason no safety backup is made and confirm is not read.
      vx::db::RestoreTarget target;
      target.device_name = std::move(*name);
      VX_APP_TRY(vx::db::stage_replace_restore(state.data_dir, *opened, vx::db::sync_path_to_disk, target));
    }
    write_restore_note(state, file, safety, user);
    outcome["merge"] = nullptr;
    outcome["restart"] = true;
    outcome["safetyFile"] = or_null(safety);
  } else {
    const std::optional<std::string> own = vx::db::db_org_id(**db);
    // A merge needs an existing clinic with the same id as the backup's manifest. An empty
    // computer or another clinic's backup is refused before anything is written.
    if (!*has_org || !own || *own != opened->manifest.org_id) return std::unexpected(code_error("backup_other_org"));
    // The initial error is only a placeholder that lets the result outlive the lock's scope; the
    // merge always overwrites it.
    std::expected<vx::db::MergeSummary, vx::db::DbError> summary = std::unexpected(vx::db::DbError::not_found());
    {
      // Merges share their temporary file and never overlap a backup.
      std::lock_guard key_lock(state.db_key_mutex);
      summary = vx::db::merge_restore(**db, *opened, state.blobs_dir, job_progress(app, "restore"));
    }
    VX_APP_CHECK(summary);
    const nlohmann::json value = {{"added", summary->added},
                                  {"conflicts", summary->conflicts},
                                  {"file", file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file)},
                                  {"kept", summary->kept},
                                  {"updated", summary->updated}};
    // The check above already refused a merge without a clinic, so user is set whenever this line
    // is reached.
    const vx::db::Actor actor{user ? std::optional<std::string>(user->id) : std::nullopt, vx::db::WriteSource::Ui};
    VX_APP_TRY(vx::db::audit_operation(**db, actor, "backup", "restore_backup", "merge", value));
    outcome["merge"] = merge_json(*summary);
    outcome["restart"] = false;
    outcome["safetyFile"] = nullptr;
  }
  {
    // Reached only on success, for both modes: the same choice can't be applied twice without
    // picking again. It is guarded by its own mutex, taken after the key's has been released.
    std::lock_guard lock(state.restore_choice_mutex);
    state.restore_choice.reset();
  }
  return outcome;
}

// Arguments are read and checked here, while the call can still be answered directly; the reply is
// then moved into the blocking work, which answers from there on.
void restore_apply(App& app, Invocation& call) {
  auto mode = read_arg<std::string>(call, "mode");
  if (!mode) return;
  if (*mode != "merge" && *mode != "replace") {
    return call.reply.reject_bridge(invalid_args_text(call.command, "mode", "expected \"merge\" or \"replace\""));
  }
  // Two layers of emptiness: an empty outer result ends the call here, while an empty inner one
  // means the argument was not given and is passed on.
  auto confirm = read_optional_arg<std::string>(call, "confirm");
  if (!confirm) return;
  auto device_name = read_optional_arg<std::string>(call, "deviceName");
  if (!device_name) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, mode = std::move(*mode), confirm = std::move(*confirm),
                        device_name = std::move(*device_name)]() -> Result {
                         // The state is looked up again when the work runs, not captured from the
                         // call.
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         return apply_restore(app, **state, mode, confirm, device_name);
                       });
}

}  // namespace

std::vector<CommandEntry> restore_apply_commands() { return {{"restore_apply", CommandMode::Async, restore_apply}}; }

}  // namespace vx::app
