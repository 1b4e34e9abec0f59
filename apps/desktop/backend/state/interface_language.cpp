/*
 * Picks the interface language by falling through sources in order: the signed-in user's
 * preference, the device's stored row, the clinic's default, then a new clinic's default. The
 * session mutex is held only while the user is read and is released before the store is touched.
 */
#include "state/interface_language.hpp"

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::app {

namespace {

std::optional<vx::db::Lang> decode_lang(const std::string& value) {
  // With exceptions off, malformed text parses to a discarded value, which is not a string, so a
  // bad row ends as none instead of a throw.
  const nlohmann::json j = nlohmann::json::parse(value, nullptr, false);
  if (!j.is_string()) return std::nullopt;
  return vx::db::lang_from_text(j.get_ref<const std::string&>());
}

}  // namespace

vx::db::Lang interface_language(const std::optional<std::string>& stored, const vx::db::OrgSettings& settings) {
  std::optional<vx::db::Lang> device;
  if (stored) device = decode_lang(*stored);
  return device.value_or(settings.default_language);
}

vx::db::Lang interface_language_of(vx::db::Db& db) {
  vx::db::OrgSettings settings = vx::db::org_settings_default();
  if (vx::db::db_org_id(db))
    if (auto loaded = vx::db::load_org_settings(db)) settings = std::move(*loaded);
  // A failed read is treated like an absent row, so the settings' default language still applies.
  auto stored = vx::db::app_kv_get(db, kUiLanguageKey);
  return interface_language(stored ? *stored : std::nullopt, settings);
}

vx::db::Lang current_interface_language(App& app) {
  std::shared_ptr<AppState> state = try_app_state(app);
  if (!state) return vx::db::org_settings_default().default_language;
  // The interface turns to the signed-in user's language at sign-in, and a
  // switch while signed in becomes that user's language: it is what shows.
  {
    std::lock_guard lock(state->session_mutex);
    const auto& user = state->session.user;
    if (user && user->preferred_language) return *user->preferred_language;
  }
  auto db = db_or_unavailable(*state);
  if (!db) return vx::db::org_settings_default().default_language;
  return interface_language_of(**db);
}

}  // namespace vx::app
