// set_ui_language: stores the device's language and, for a signed-in user of
// the clinic, that user's preferred language.

#include "commands/setup/ui_language.hpp"

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "commands/setup/setup_group.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

// Writes the device's language before looking at the session, so that part happens whether or not
// anybody is signed in. An answer of null means success in each case.
std::expected<nlohmann::ordered_json, AppError> store_language(AppState& state, vx::db::Lang lang) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  VX_APP_TRY(set_ui_language_kv(**db, lang));

  // Before sign-in, while locked and before the clinic exists only the
  // device's language changes.
  auto user = check_session_idle(state.session_mutex, state.session, state.clocks.monotonic());
  if (!user) return nullptr;
  if (!vx::db::db_org_id(**db)) return nullptr;
  auto written = vx::db::with_write_tx(**db, vx::db::Actor{user->id, vx::db::WriteSource::Ui},
                                       [&](vx::db::WriteTx& tx) { return vx::db::set_preferred_language(tx, user->id, lang); });
  VX_APP_CHECK(written);
  // The session holds its own copy of the user, so the stored row is read again and put in its
  // place; otherwise the session would keep the old language.
  auto fresh = vx::db::user_get(**db, user->id);
  VX_APP_CHECK(fresh);
  replace_session_user(state, std::move(*fresh));
  return nullptr;
}

void set_ui_language(App& app, Invocation& call) {
  auto lang = read_lang_arg(call);
  // read_lang_arg has already answered the call when it gives nothing, so a second answer must not
  // be sent.
  if (!lang) return;
  answer_from_blocking(app, std::move(call.reply), [&app, lang = *lang]() -> std::expected<nlohmann::ordered_json, AppError> {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    return store_language(**state, lang);
  });
}

}  // namespace

std::optional<vx::db::Lang> read_lang_arg(Invocation& call) {
  auto it = call.args.find("lang");
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "lang"));
    return std::nullopt;
  }
  std::optional<vx::db::Lang> lang;
  if (it->is_string()) {
    lang = vx::db::lang_from_text(it->get_ref<const std::string&>());
  } else if (it->is_object() && it->size() == 1) {
    // Only the key counts: {"ar": null} reads as "ar", whatever the value is.
    lang = vx::db::lang_from_text(it->begin().key());
  }
  // Unknown texts and all other shapes leave `lang` empty and share this one refusal.
  if (!lang) call.reply.reject_bridge(invalid_args_text(call.command, "lang", "expected \"ar\" or \"en\""));
  return lang;
}

std::expected<void, vx::db::DbError> set_ui_language_kv(vx::db::Db& db, vx::db::Lang lang) {
  // dump() adds the JSON quotes, so the two letters ar are stored as four characters.
  const std::string value = nlohmann::json(std::string(vx::db::lang_text(lang))).dump();
  // Held by this local until the function returns, which covers the upsert.
  auto conn = db.lock_writer();
  return vx::db::app_kv_upsert(*conn, kUiLanguageKey, value);
}

std::vector<CommandEntry> ui_language_commands() {
  return {{"set_ui_language", CommandMode::Async, set_ui_language}};
}

}  // namespace vx::app
