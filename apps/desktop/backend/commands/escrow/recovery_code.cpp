// A new recovery code: the key wrapped with it goes to the owner's account
// first, and only once the service holds it does this computer replace its
// own wrap. The code is answered once and never stored here; the card that
// shows it may hand it back once to save it as a recovery sheet file.

#include <nlohmann/json.hpp>

#include "cloud/cloud_errors.hpp"
#include "commands/escrow/escrow_group.hpp"
#include "commands/setup/recovery_sheet_file.hpp"
#include "commands/setup/setup_group.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/key_recovery_file.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud/escrow_answers.hpp"
#include "vx/core/kdf_costs.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Wipes the code's text however the command ends.
struct HeldCode {
  vx::db::WrappedRecoveryCode code;
  ~HeldCode() { vx::core::secure_zero(code.recovery_code.data(), code.recovery_code.size()); }
};

// Wipes a code's text however the call ends.
struct HeldText {
  std::string text;
  ~HeldText() { vx::core::secure_zero(text.data(), text.size()); }
};

void warn(const char* what, const vx::db::DbError& error) {
  vx::diag::log_write(vx::diag::LogLevel::Warn, "escrow",
                      std::string(what) + " after the new recovery wrap was stored: " + vx::db::db_error_display(error));
}

Result regenerate(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  // The owner's sign-in and the signer come before the code: a refused
  // sign-in costs no key derivation.
  auto escrow = owner_escrow_call(*state, login);
  if (!escrow) return std::unexpected(std::move(escrow.error()));
  auto made = vx::db::new_wrapped_recovery_code(*escrow->db, vx::core::code_wrap_costs());
  VX_APP_CHECK(made);
  HeldCode held{std::move(*made)};

  auto answer = vx::cloud::escrow_set_recovery_call(*state->cloud, escrow->token_text(), escrow->signer,
                                                    held.code.wrapped_odk);
  if (!answer) return std::unexpected(map_cloud_error(answer.error()));
  VX_APP_TRY(vx::db::set_recovery_wrapped_odk(*escrow->db, held.code.wrapped_odk));

  // From here the service and this computer hold the new wrap: withholding
  // the code would leave a wrap nobody can open. Later failures are logged,
  // and every start writes the recovery file again.
  if (auto gen = vx::cloud::read_recovery_gen(*answer)) {
    if (auto saved = vx::db::save_recovery_gen(*escrow->db, *gen); !saved) warn("recovery.gen not saved", saved.error());
  }
  if (auto refreshed = refresh_key_recovery_file(*state); !refreshed)
    warn("recovery file not rewritten", refreshed.error());
  return Json(held.code.recovery_code);
}

// The code in its grouped form, or none when it is not 24 characters of the
// code alphabet once read as a typed code is.
std::optional<std::string> grouped_code(std::string_view typed) {
  std::string plain = vx::core::normalize_recovery_code(typed);
  const bool well_formed = plain.size() == vx::core::RECOVERY_CODE_CHARS &&
                           plain.find_first_not_of(vx::core::RECOVERY_CODE_ALPHABET) == std::string::npos;
  std::optional<std::string> grouped;
  if (well_formed) {
    grouped.emplace();
    for (std::size_t i = 0; i < plain.size(); i += 4) {
      if (i > 0) grouped->push_back('-');
      grouped->append(plain, i, 4);
    }
  }
  vx::core::secure_zero(plain.data(), plain.size());
  return grouped;
}

// recovery_code_save: the sheet of the code the card was given, saved where
// the owner chooses, as the setup's recovery sheet is; the dialog's title and
// the file name it proposes are the interface's, in its language.
void recovery_code_save(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  auto file_name = read_arg<std::string>(call, "fileName");
  if (!file_name) return;
  auto typed = read_arg<std::string>(call, "code");
  if (!typed) return;
  std::optional<std::string> code = grouped_code(*typed);
  vx::core::secure_zero(typed->data(), typed->size());
  if (!code) return call.reply.reject_bridge(invalid_args_text(call.command, "code", "expected a recovery code"));
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  run_blocking<vx::db::RecoverySheet>(
      app.runtime(),
      [&app, code = std::move(*code)]() mutable -> std::expected<vx::db::RecoverySheet, AppError> {
        HeldText held{std::move(code)};
        auto state = try_app_state(app);
        if (!state) return std::unexpected(state_not_registered());
        if (auto owner = require_owner(*state); !owner) return std::unexpected(std::move(owner.error()));
        auto db = db_or_unavailable(*state);
        if (!db) return std::unexpected(std::move(db.error()));
        auto sheet = vx::db::recovery_sheet_for_code(**db, held.text, state->clocks.wall_ms());
        VX_APP_CHECK(sheet);
        return std::move(*sheet);
      },
      [&app, reply, title = std::move(*title), given = std::move(*file_name)](
          std::expected<vx::db::RecoverySheet, AppError> sheet) mutable {
        if (!sheet) return reply->reject(std::move(sheet.error()));
        std::string name = proposed_sheet_file_name(given, sheet->org_name_en);
        save_recovery_sheet_file(app, reply, std::move(*sheet), std::move(title), std::move(name));
      });
}

}  // namespace

std::vector<CommandEntry> recovery_code_commands() {
  return {{"recovery_regenerate", CommandMode::Async, with_owner_login<regenerate>},
          {"recovery_code_save", CommandMode::Async, recovery_code_save}};
}

}  // namespace vx::app
