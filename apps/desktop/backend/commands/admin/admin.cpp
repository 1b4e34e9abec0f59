// The clinic profile, clinic settings and the users. Every signed-in user may
// edit the profile and settings and administer users; only an owner may set
// another user's PIN or password. Nobody deactivates or deletes themselves,
// and the clinic keeps one active owner (the data layer's rules).

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/admin/org_input.hpp"
#include "commands/admin/org_json.hpp"
#include "commands/shared/record_args.hpp"
#include "commands/shared/secret_kind_arg.hpp"
#include "commands/shared/user_input.hpp"
#include "commands/shared/user_json.hpp"
#include "commands/groups.hpp"
#include "dispatch/gate.hpp"
#include "state/session.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_hash.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Answer = std::expected<nlohmann::ordered_json, AppError>;

// Writes are attributed to the user the gate supplies, not to any id found in the call's
// arguments.
vx::db::Actor actor_of(const Gated& g) { return vx::db::Actor{g.user.id, vx::db::WriteSource::Ui}; }

// A decoder for read_record_arg from one that gives no reason: anything but
// a decoding object is refused with `what`, which says what it must hold.
template <class F>
auto object_decoder(F from_json, std::string_view what) {
  // The lambda keeps `what` as a view, so the text must outlive the decoder; the callers here pass
  // string literals. The decoded type is taken from the result type of from_json, which lets one
  // template serve every record.
  return [from_json, what](const nlohmann::json& j)
             -> std::expected<typename decltype(from_json(j))::value_type, std::string> {
    if (j.is_object()) {
      if (auto value = from_json(j)) return std::move(*value);
    }
    return std::unexpected(std::string(what));
  };
}

// --- Clinic profile and settings ------------------------------------------------

void profile_save(App& app, Invocation& call) {
  // Arguments are decoded before the gate is entered. An empty result ends the command here, while
  // call.reply has not yet been moved away.
  auto profile = read_record_arg(
      call, "profile", object_decoder(org_profile_from_json,
      "expected a clinic profile: `phones` a list of texts, the other texts strings or null, the counts integers "
      "from 0 to 4294967295 or null"));
  if (!profile) return;
  // The profile is moved into the lambda, so the work does not depend on this function's locals.
  answer_gated(app, std::move(call.reply), [profile = std::move(*profile)](Gated& g) -> Answer {
    auto saved = vx::db::with_write_tx(g.db, actor_of(g),
                                       [&](vx::db::WriteTx& tx) { return vx::db::save_org_profile(tx, profile); });
    VX_APP_CHECK(saved);
    // The profile is read back after the write transaction, so the answer shows what the store now
    // holds rather than an echo of the input.
    auto stored = vx::db::load_org_profile(g.db);
    VX_APP_CHECK(stored);
    return org_profile_to_json(*stored);
  });
}

void settings_get(App& app, Invocation& call) {
  // Settings and profile are answered together, and a failure to load either fails the whole
  // command, so a caller never receives half of the pair.
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Answer {
    auto settings = vx::db::load_org_settings(g.db);
    VX_APP_CHECK(settings);
    auto profile = vx::db::load_org_profile(g.db);
    VX_APP_CHECK(profile);
    nlohmann::ordered_json out;
    out["settings"] = org_settings_to_json(*settings);
    out["profile"] = org_profile_to_json(*profile);
    return out;
  });
}

void settings_save(App& app, Invocation& call) {
  auto settings = read_record_arg(
      call, "settings", object_decoder(org_settings_from_json,
      "expected clinic settings: every key present with its type and range (vatEnabled and vatRateBp may be left "
      "out)"));
  if (!settings) return;
  answer_gated(app, std::move(call.reply), [settings = std::move(*settings)](Gated& g) -> Answer {
    auto saved = vx::db::with_write_tx(g.db, actor_of(g),
                                       [&](vx::db::WriteTx& tx) { return vx::db::save_org_settings(tx, settings); });
    VX_APP_CHECK(saved);
    // The stored value, not the submitted one, supplies both the answer and the session's idle
    // limit below, so the two agree.
    auto stored = vx::db::load_org_settings(g.db);
    VX_APP_CHECK(stored);
    // The new idle limit holds for the session already signed in.
    set_session_auto_lock(g.state, std::chrono::minutes(stored->auto_lock_minutes));
    return org_settings_to_json(*stored);
  });
}

// --- Users --------------------------------------------------------------------------

// The user `id` read back after a write; a change to the signed-in user also
// reaches the session's copy.
Answer read_back_user(Gated& g, const std::string& id) {
  auto user = vx::db::user_get(g.db, id);
  VX_APP_CHECK(user);
  // The JSON has to be made before the next line moves the user into the session call.
  auto json = user_to_json(*user);
  replace_session_user(g.state, std::move(*user));
  return json;
}

void users_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Answer {
    auto users = vx::db::list_users(g.db);
    VX_APP_CHECK(users);
    // Made an array explicitly, so that an empty list answers [] and not null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& u : *users) out.push_back(user_to_json(u));
    return out;
  });
}

void users_create(App& app, Invocation& call) {
  auto input = read_record_arg(
      call, "input", object_decoder(new_user_from_json,
      "expected a new user: username, secretKind (\"pin\" or \"password\") and secret as texts, display names and "
      "preferredLanguage (\"ar\" or \"en\") texts or null"));
  if (!input) return;
  // The lambda is mutable because the input is moved out of it into the validation, which takes it
  // over.
  answer_gated(app, std::move(call.reply), [input = std::move(*input)](Gated& g) mutable -> Answer {
    // Hashing runs before the transaction so the writer is not held meanwhile.
    auto checked = vx::db::validate_new_credentials(std::move(input));
    VX_APP_CHECK(checked);
    // The id is made here, not inside the transaction, so that the same id can be used to read the
    // new user back.
    const std::string id = vx::core::new_uuid7_text();
    auto created = vx::db::with_write_tx(
        g.db, actor_of(g), [&](vx::db::WriteTx& tx) { return vx::db::create_user(tx, id, *checked, false); });
    VX_APP_CHECK(created);
    // A plain read is enough: the id is new, so it cannot be the signed-in user's and the
    // session's copy needs no refresh.
    auto user = vx::db::user_get(g.db, id);
    VX_APP_CHECK(user);
    return user_to_json(*user);
  });
}

// Changes a PIN or password. For one's own, the current secret must be given, and this holds for
// owners too; for another user's, being an owner is enough and `currentSecret` is not looked at.
// Permission is settled before the new secret is judged, so a caller who may not do this gets that
// answer whatever secret was sent.
void users_set_secret(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto kind = secret_kind_arg(call);
  if (!kind) return;
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  // Two layers of optional: the outer one is empty when the argument could not be read, the inner
  // one when none was given. Only the first ends the command here.
  auto current = read_optional_arg<std::string>(call, "currentSecret");
  if (!current) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), kind = *kind, secret = std::move(*secret),
                current = std::move(*current)](Gated& g) -> Answer {
                 const bool own = id == g.user.id;
                 // A current secret that was left out is checked as an empty text, so it takes the
                 // same path as one that was typed wrongly.
                 if (own) {
                   // No throttle here: the caller is already signed in.
                   auto matches = vx::db::verify_user_secret(g.db, id, current.value_or(std::string()));
                   VX_APP_CHECK(matches);
                   if (!*matches) return std::unexpected(AppError(vx::db::DbError::validation("wrong_current_secret")));
                 } else if (!g.user.is_owner) {
                   return std::unexpected(AppError::owner_only());
                 }
                 // The rules for the chosen kind can be checked only on the plain text, so this
                 // must precede hashing. As in users_create, the hash is made before the
                 // transaction opens.
                 VX_APP_TRY(vx::db::validate_secret(kind, secret));
                 auto hash = vx::core::hash_secret(secret);
                 if (!hash) return std::unexpected(AppError(vx::db::DbError(hash.error())));
                 auto written = vx::db::with_write_tx(g.db, actor_of(g), [&](vx::db::WriteTx& tx) {
                   return vx::db::set_user_secret(tx, id, kind, *hash);
                 });
                 VX_APP_CHECK(written);
                 // Only a change to the caller's own record has to reach the session. The JSON
                 // that read_back_user returns is dropped, and just its failure counts.
                 if (own) {
                   if (auto back = read_back_user(g, id); !back) return std::unexpected(std::move(back.error()));
                 }
                 // Converts to JSON null: the command succeeded and has nothing to return.
                 return nullptr;
               });
}

void users_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(
      call, "input", object_decoder(user_update_from_json,
      "expected a user update: `active` a boolean, display names texts or null, preferredLanguage \"ar\", \"en\" or "
      "null"));
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Answer {
    // Only switching oneself off is refused; editing one's own names or language passes as long as
    // `active` stays true. The check compares ids alone, so it needs no transaction.
    if (id == g.user.id && !input.active) {
      return std::unexpected(AppError(vx::db::DbError::validation("cannot_deactivate_self")));
    }
    auto written = vx::db::with_write_tx(g.db, actor_of(g),
                                         [&](vx::db::WriteTx& tx) { return vx::db::update_user(tx, id, input); });
    VX_APP_CHECK(written);
    // Goes through read_back_user because the edited user may be the signed-in one, whose session
    // copy would otherwise keep the old names and language.
    return read_back_user(g, id);
  });
}

void users_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Answer {
    // delete_user receives the acting user's id as well as the target's. There is no test for
    // deleting oneself in this function, so that rule rests on the data layer and both ids must be
    // passed in this order.
    auto written = vx::db::with_write_tx(
        g.db, actor_of(g), [&](vx::db::WriteTx& tx) { return vx::db::delete_user(tx, g.user.id, id); });
    VX_APP_CHECK(written);
    return nullptr;
  });
}

}  // namespace

// The handlers have internal linkage, so this table is their only way out: a new command has to be
// listed here to be reachable. The names are the callers' side of the contract and change only
// together with them.
std::vector<CommandEntry> admin_commands() {
  return {
      {"profile_save", CommandMode::Async, profile_save},
      {"settings_get", CommandMode::Async, settings_get},
      {"settings_save", CommandMode::Async, settings_save},
      {"users_list", CommandMode::Async, users_list},
      {"users_create", CommandMode::Async, users_create},
      {"users_set_secret", CommandMode::Async, users_set_secret},
      {"users_update", CommandMode::Async, users_update},
      {"users_delete", CommandMode::Async, users_delete},
  };
}

}  // namespace vx::app
