// Choosing and opening a backup for a restore: the pick remembered in the
// state, and the inspection that shows what the file holds.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "backup/backup_info_json.hpp"
#include "commands/groups.hpp"
#include "commands/backup/restore_group.hpp"
#include "commands/shared/state_access.hpp"
#include "shell/dialogs.hpp"
#include "dispatch/gate.hpp"
#include "dispatch/owner_gate.hpp"
#include "vx/db/backup/restore_inspection.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// The two optionals in `code` mean different things: an empty outer one ends the command here, an
// empty inner one means no code was given, and the inspection then stops at the head if the file
// needs one.
void restore_inspect(App& app, Invocation& call) {
  auto code = read_optional_arg<std::string>(call, "code");
  if (!code) return;
  // `mutable` lets the body overwrite the captured code.
  answer_from_blocking(app, std::move(call.reply), [&app, code = std::move(*code)]() mutable -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    // Kept in a local so that the fill below runs for a failed inspection as well as a successful
    // one.
    Result answer = inspect_picked_backup(**state, code);
    // The typed code lives on only in the pick, which wipes it when replaced.
    if (code) std::fill(code->begin(), code->end(), '\0');
    return answer;
  });
}

void restore_pick(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // The gate comes before the dialog: nobody signed in sees no dialog.
  answer_after_dialog<std::filesystem::path>(
      app, call, open_path_dialog(std::move(*title), dialog_filters::kBackupOpen),
      DialogPolicy::check_before([](AppState& state) -> std::expected<void, AppError> {
        // `!gate` tests for an error, not the bool inside: a device without a clinic yields false,
        // which passes, so a fresh install can pick a file with nobody signed in.
        if (auto gate = restore_session_gate(state, false); !gate) return std::unexpected(std::move(gate.error()));
        return {};
      }),
      [&app](DialogChoice<std::filesystem::path>& c) -> Result {
        auto state = state_or_internal(app);
        if (!state) return std::unexpected(std::move(state.error()));
        {
          // The new pick starts with an empty key, so a code given for an earlier file is never
          // paired with this one. The block ends the lock before the inspection, which takes the
          // same mutex itself.
          std::lock_guard lock((*state)->restore_choice_mutex);
          (*state)->restore_choice = RestoreChoice{std::move(c.chosen), {}};
        }
        // The pick stays when its inspection fails.
        return inspect_picked_backup(**state, std::nullopt);
      });
}

}  // namespace

// Copies file and key under the lock, so callers can read the file without holding the mutex.
std::expected<RestoreChoice, AppError> copy_choice(AppState& state) {
  std::lock_guard lock(state.restore_choice_mutex);
  if (!state.restore_choice) return std::unexpected(AppError(vx::db::DbError::validation("backup_none_chosen")));
  return RestoreChoice{state.restore_choice->file, state.restore_choice->key};
}

// Dumping with `replace` turns each invalid sequence into U+FFFD, and parsing the dump gives plain
// text back: the bytes `a`, 0xFF, `b` become `a`, U+FFFD, `b`. Without this, a strict dump of an
// answer holding the name would throw.
std::string display_file_name(const std::filesystem::path& path) {
  const std::string raw = path.filename().string();
  return nlohmann::json::parse(nlohmann::json(raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

std::expected<bool, AppError> restore_session_gate(AppState& state, bool owner) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  // Tested before the user: without a clinic the answer is false and no session is asked for, even
  // when `owner` is set.
  if (!vx::db::db_org_id(**db)) return false;
  auto user = owner ? require_owner(state) : require_session(state);
  if (!user) return std::unexpected(std::move(user.error()));
  return true;
}

// Runs the gate again, since restore_inspect has no other check and a pick may be much older than
// the call. It then works on a copy of the pick and stores it back only after the file opened.
std::expected<nlohmann::ordered_json, AppError> inspect_picked_backup(AppState& state,
                                                                      const std::optional<std::string>& code) {
  auto has_org = restore_session_gate(state, false);
  if (!has_org) return std::unexpected(std::move(has_org.error()));
  auto picked = copy_choice(state);
  if (!picked) return std::unexpected(std::move(picked.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  const std::string file_name = display_file_name(picked->file);
  auto origin = vx::db::inspect_backup_file(picked->file, *db);
  VX_APP_CHECK(origin);
  const std::optional<std::string> own = vx::db::db_org_id(**db);
  const bool same_org = own && *own == origin->org_id;

  Json answer;
  answer["fileName"] = file_name;
  answer["needsCode"] = origin->needs_code;
  // The nulls and falses set here are what the early return sends. Assigning a key again later
  // keeps its place in the ordered object.
  answer["info"] = nullptr;
  answer["sameOrg"] = same_org;
  answer["freshInstall"] = !*has_org;
  // Whether the backup was made under this computer's id: its backup
  // settings then stay; known once the backup is opened.
  answer["ownComputer"] = false;
  // A missing or blank code is an answer, not an error, and leaves the remembered pick as it was.
  if (origin->needs_code && (!code || vx::db::is_blank_text(*code))) return answer;

  auto opened = vx::db::read_backup_with_key_text(picked->file, *db,
                                                  code ? std::optional<std::string_view>(*code) : std::nullopt);
  VX_APP_CHECK(opened);
  {
    // Reached only once the file opened, so a wrong code never replaces the pick. The file comes
    // from the copy inspected above, which keeps file and key together; without a code the key is
    // stored empty.
    std::lock_guard lock(state.restore_choice_mutex);
    vx::core::SecretBytes key;
    if (code) key = vx::core::SecretBytes(std::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(code->data()), code->size()));
    state.restore_choice = RestoreChoice{picked->file, std::move(key)};
  }
  answer["ownComputer"] = *has_org && opened->manifest.device_id == (*db)->device_id();
  answer["info"] = serialize_backup_info(vx::db::backup_summary_from_manifest(opened->manifest, opened->size_bytes));
  return answer;
}

std::vector<CommandEntry> restore_inspect_commands() {
  return {
      {"restore_pick", CommandMode::Async, restore_pick},
      {"restore_inspect", CommandMode::Async, restore_inspect},
  };
}

}  // namespace vx::app
