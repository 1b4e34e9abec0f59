#pragma once
// The language the interface shows on this computer: the device's choice
// (the `app_kv` row "ui.language"), else the clinic's default language. The
// bootstrap answer tells the interface this language. The native dialogs
// follow the language of the moment, the signed-in user's when set. Any
// thread.

#include <optional>
#include <string>

#include "app/app.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

inline constexpr const char* kUiLanguageKey = "ui.language";

// The device's stored choice (`stored`, the row's JSON text "ar" or "en"),
// else the clinic's default; a row that reads as neither counts as none.
vx::db::Lang interface_language(const std::optional<std::string>& stored, const vx::db::OrgSettings& settings);

// The same read from `db`: its row and the clinic's settings (a new
// clinic's where the store has no clinic yet or they cannot be read).
vx::db::Lang interface_language_of(vx::db::Db& db);

// The language the interface shows now: the signed-in user's preferred one
// (locked or not), as the interface takes it at sign-in and keeps it through
// a switch, which becomes that preference; without one, that of the open
// store; with the store closed, a new clinic's default.
vx::db::Lang current_interface_language(App& app);

}  // namespace vx::app
