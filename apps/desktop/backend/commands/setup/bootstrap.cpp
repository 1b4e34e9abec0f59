// bootstrap: the first command the interface calls, answered in every state
// of the program, the store closed included.

#include "commands/setup/bootstrap.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "commands/setup/setup_group.hpp"
#include "commands/setup/ui_language.hpp"
#include "state/interface_language.hpp"
#include "commands/shared/user_json.hpp"
#include "app/optional_json.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/settings.hpp"
#include "sync/file_join_state.hpp"

namespace vx::app {

namespace {

using OJson = nlohmann::ordered_json;

using optional_json::or_null;

// Any stage other than the two named, including a value this code does not know, reads as
// "needsSetup".
std::string_view setup_state_text(std::uint8_t stage) {
  switch (stage) {
    case vx::db::SETUP_STAGE_RECOVERY_PENDING: return "recoveryPending";
    case vx::db::SETUP_STAGE_COMPLETE: return "complete";
    default: return "needsSetup";
  }
}

// Without a session the answer holds null under its key, not an empty object.
OJson session_json(AppState& state) {
  auto info = session_status(state);
  return info ? session_info_to_json(*info) : OJson(nullptr);
}

// Carries the same keys in the same order as the answer of bootstrap_info, so a key added to one
// has to be added to the other. Nothing is read from the store: apart from the version and the
// startup status, the values are fixed. "needsSetup" here does not prove that no clinic exists;
// the startup entry tells why the store is closed.
OJson closed_store_answer(AppState& state, std::string_view app_version) {
  OJson a = OJson::object();
  a["appVersion"] = app_version;
  a["schemaVersion"] = 0;
  a["startup"] = startup_status_json(keystore_state_snapshot(state));
  a["setupState"] = "needsSetup";
  a["deviceId"] = nullptr;
  a["deviceName"] = nullptr;
  a["isIssuer"] = false;
  a["orgId"] = nullptr;
  a["orgNameAr"] = nullptr;
  a["orgNameEn"] = nullptr;
  a["language"] = "ar";
  a["digits"] = "latn";
  a["timezone"] = "Africa/Cairo";
  a["session"] = nullptr;
  a["joinPending"] = false;
  a["joinPendingFile"] = false;
  a["windowReopened"] = false;
  return a;
}

void bootstrap(App& app, Invocation& call) {
  std::string version = app.context().version;
  // The work holds app by reference, so app has to outlive it; the version is its own copy.
  answer_from_blocking(app, std::move(call.reply),
                       [&app, version = std::move(version)]() -> std::expected<nlohmann::ordered_json, AppError> {
                         auto state = state_or_internal(app);
                         if (!state) return std::unexpected(std::move(state.error()));
                         auto info = bootstrap_info(**state, version);
                         if (!info) return std::unexpected(std::move(info.error()));
                         return std::move(*info);
                       });
}

}  // namespace

// Works by elimination: whatever is neither NeedsRecoveryCode nor KeystoreFailed is reported as
// "ready". A new failing state therefore needs its own branch here. The keys besides kind depend
// on the branch, and a failure has reason and path only when its reason is not empty.
OJson startup_status_json(const KeystoreState& state) {
  OJson s = OJson::object();
  if (const auto* needs = std::get_if<NeedsRecoveryCode>(&state)) {
    s["kind"] = "needsRecoveryCode";
    s["reason"] = needs->reason;
    s["hasRecoveryFile"] = needs->has_recovery_file;
  } else if (const auto* failed = std::get_if<KeystoreFailed>(&state)) {
    s["kind"] = "failed";
    s["message"] = failed->message;
    // The screen says the cause in the interface's language, with the path.
    if (!failed->reason.empty()) {
      s["reason"] = failed->reason;
      s["path"] = failed->path;
    }
  } else {
    s["kind"] = "ready";
  }
  return s;
}

bool load_join_state(vx::db::Db& db) {
  auto value = vx::db::app_kv_get(db, vx::db::kJoinStateKey);
  // Covers both a failed read and a row that does not exist.
  if (!value || !*value) return false;
  // With exceptions turned off, broken text gives a discarded value, which the object test below
  // turns into false.
  const nlohmann::json j = nlohmann::json::parse(**value, nullptr, false);
  if (!j.is_object()) return false;
  auto done = j.find("done");
  // {"done": false} gives true, while {"done": true}, {"done": 0} and {} all give false.
  return done != j.end() && done->is_boolean() && !done->get<bool>();
}

std::expected<OJson, AppError> bootstrap_info(AppState& state, std::string_view app_version) {
  auto opened = db_or_unavailable(state);
  // A store that cannot be had is a normal answer here, not an error, so the interface can still
  // draw its first screen.
  if (!opened) return closed_store_answer(state, app_version);
  vx::db::Db& db = **opened;

  auto stage = vx::db::org_setup_stage(db);
  VX_APP_CHECK(stage);
  // These defaults stay in force while the store has no clinic id, and supply the language
  // fallback, the digits and the time zone.
  vx::db::OrgSettings settings = vx::db::org_settings_default();
  std::optional<vx::db::OrgProfile> profile;
  if (vx::db::db_org_id(db)) {
    auto loaded = vx::db::load_org_settings(db);
    VX_APP_CHECK(loaded);
    settings = std::move(*loaded);
    // Unlike the settings, a profile that fails to load does not fail the answer: both clinic
    // names become null.
    if (auto p = vx::db::load_org_profile(db)) profile = std::move(*p);
  }
  std::optional<std::string> name = vx::db::local_device_name(db);
  auto stored_lang = vx::db::app_kv_get(db, kUiLanguageKey);
  VX_APP_CHECK(stored_lang);
  const vx::db::Lang language = interface_language(*stored_lang, settings);
  // The lambda limits how long the reader connection is held: it is given back before the calls
  // below, which go to the store on their own.
  auto schema = [&] {
    auto conn = db.lock_reader();
    return vx::db::schema_version(*conn);
  }();
  VX_APP_CHECK(schema);
  // Asked only once setup is complete; a failed read leaves it false.
  bool is_issuer = false;
  if (*stage == vx::db::SETUP_STAGE_COMPLETE) {
    if (auto issuer = vx::db::read_issuer_state(db)) is_issuer = issuer->is_issuer;
  }

  OJson a = OJson::object();
  a["appVersion"] = app_version;
  a["schemaVersion"] = *schema;
  a["startup"] = startup_status_json(KeystoreReady{});
  a["setupState"] = setup_state_text(*stage);
  a["deviceId"] = db.device_id();
  a["deviceName"] = or_null(name);
  a["isIssuer"] = is_issuer;
  a["orgId"] = or_null(vx::db::db_org_id(db));
  a["orgNameAr"] = profile ? or_null(profile->name_ar) : OJson(nullptr);
  a["orgNameEn"] = profile ? or_null(profile->name_en) : OJson(nullptr);
  a["language"] = vx::db::lang_text(language);
  a["digits"] = vx::db::digits_text(settings.digits);
  a["timezone"] = settings.timezone;
  a["session"] = session_json(state);
  a["joinPending"] = load_join_state(db);
  a["joinPendingFile"] = file_join_waiting(db);
  // The lock screen says that the window closed unexpectedly and opened again.
  a["windowReopened"] = session_locked_by_lost_window(state);
  return a;
}

// Nothing is returned unless the stage was read, is neither pending nor complete, and no join is
// waiting. The shared pointer keeps the state alive while the store pointer taken from it is in
// use.
std::optional<vx::db::Lang> bootstrap_setup_language(App& app) {
  std::shared_ptr<AppState> state = try_app_state(app);
  if (!state) return std::nullopt;
  auto db = db_or_unavailable(*state);
  if (!db) return std::nullopt;
  auto stage = vx::db::org_setup_stage(**db);
  // The failure test has to stay first, since the comparisons after it dereference stage.
  if (!stage || *stage == vx::db::SETUP_STAGE_RECOVERY_PENDING || *stage == vx::db::SETUP_STAGE_COMPLETE ||
      load_join_state(**db))
    return std::nullopt;
  return interface_language_of(**db);
}

std::optional<vx::db::Lang> setup_language_before_open(const std::filesystem::path& data_folder) {
  struct stat st {};
  // Success means that a store file exists, so the wizard is not assumed, whatever the file holds.
  if (::stat((data_folder / "db" / "dental.db").c_str(), &st) == 0) return std::nullopt;
  // Only these two errors prove that the file is not there: a missing file or folder, or a path
  // component that is not a folder. With EACCES, for example, a store might exist, so nothing is
  // returned.
  if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
  // No settings can be read yet, so the built-in default is the only source.
  return vx::db::org_settings_default().default_language;
}

std::vector<CommandEntry> bootstrap_commands() { return {{"bootstrap", CommandMode::Async, bootstrap}}; }

}  // namespace vx::app
