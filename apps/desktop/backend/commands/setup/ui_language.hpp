#pragma once
// The device's interface language: the `app_kv` row "ui.language" (its key
// and reading in state/interface_language.hpp), which decides the language of
// the screens shown before anybody signs in.
// Thread-safe: the write takes the writing connection for its one statement.

#include <expected>
#include <optional>

#include "dispatch/dispatcher.hpp"
#include "state/interface_language.hpp"

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// Stores `lang` as the JSON text "ar" or "en" (quotes included), outside any
// write transaction; fails with the statement's database error.
std::expected<void, vx::db::DbError> set_ui_language_kv(vx::db::Db& db, vx::db::Lang lang);

// The argument `lang` of a command: the text "ar" or "en", or an object whose
// one key is that text; anything else (a missing key too) answers the call
// with the bridge's text and gives nothing.
std::optional<vx::db::Lang> read_lang_arg(Invocation& call);

}  // namespace vx::app
