#pragma once
// The bootstrap answer: what the interface needs before it draws anything,
// whether the store is open and why not, how far setup has come, which
// device and clinic this is, the interface language, digits and time zone,
// who is signed in and whether a device join was left unfinished. It works in
// every state of the program and writes nothing. Safe from any number of
// threads: a set of separate reads, not one snapshot.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "state/keystore_state.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// {"kind": "ready"}, {"kind": "needsRecoveryCode", "reason", "hasRecoveryFile"}
// or {"kind": "failed", "message"}.
nlohmann::ordered_json startup_status_json(const KeystoreState& state);

// True exactly when the `app_kv` row "join.state" is a JSON object whose
// `done` is the boolean false; every failure to read it counts as false.
bool load_join_state(vx::db::Db& db);

// The fifteen keys of the answer in their fixed order. Fails only when the
// setup stage, the clinic's settings, the stored interface language (other
// than no row) or the schema version cannot be read.
std::expected<nlohmann::ordered_json, AppError> bootstrap_info(AppState& state, std::string_view app_version);

// The answer's language when it would now send the interface to the setup
// wizard (the store open, no clinic set up on it, no join left waiting), else
// nothing. Any failure to read the stage counts as no wizard, and one to read
// the language as the clinic's default.
std::optional<vx::db::Lang> bootstrap_setup_language(App& app);

// The same told before the store opens, from the data folder alone: a folder
// with no store yet will show the wizard in the clinic's default language;
// any other, or one that cannot be looked at, counts as no wizard.
std::optional<vx::db::Lang> setup_language_before_open(const std::filesystem::path& data_folder);

}  // namespace vx::app
