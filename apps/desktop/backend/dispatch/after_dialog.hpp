#pragma once
// The envelope of a command that asks a native dialog before its blocking
// work: the check before the dialog, the dialog, the answer to a cancelled or
// failed one, then the work as one unit on the blocking pool, behind the
// session gate or not. The policy is an argument, so each command shows which
// gates it passes. No worker thread or store connection is held while the
// dialog is open.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/gate.hpp"
#include "state/app_state.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// A native dialog as a command asks it: `ask` opens it and hands `done` the
// pick, nothing when the user cancelled, or the dialog's own failure;
// `cancelled` is the command's answer to a cancelled dialog.
template <class Chosen>
struct NativeDialog {
  using Done = std::function<void(std::expected<std::optional<Chosen>, AppError>)>;
  std::function<void(App&, Done)> ask;
  nlohmann::ordered_json cancelled = nullptr;
};

// The same dialog answering `answer` when cancelled.
template <class Chosen>
NativeDialog<Chosen> answering_cancel(NativeDialog<Chosen> dialog, nlohmann::ordered_json answer) {
  dialog.cancelled = std::move(answer);
  return dialog;
}

// What the check before a dialog found: the signed-in user when it looks one up.
using BeforeDialogCheck = std::function<std::expected<std::optional<vx::db::User>, AppError>(App&)>;

// Which gates a command that asks a dialog passes.
struct DialogPolicy {
  // On the command's thread before the dialog opens; a refusal answers the
  // command and no dialog opens. Empty: the dialog opens at once.
  BeforeDialogCheck before;
  // Whether the work passes the session gate (with_gate) on the blocking
  // pool once the dialog has closed, and is handed what it gave.
  bool gate_after = false;

  // The session gate (gate_before_dialog) before the dialog; its user is
  // handed to the work, which checks again whatever it needs.
  static DialogPolicy gate_before();
  // The dialog at once, the session gate once it has closed.
  static DialogPolicy gate_after_close();
  // The command's own check of the state before the dialog.
  static DialogPolicy check_before(std::function<std::expected<void, AppError>(AppState&)> check);
  // No gate around the dialog: the blocking work before it passed one.
  static DialogPolicy after_gated_work();
};

// What the work is handed on the blocking pool.
template <class Chosen>
struct DialogChoice {
  Chosen chosen;                     // never a cancelled dialog's
  std::optional<vx::db::User> user;  // as the check before the dialog found it
  Gated* gated = nullptr;            // the gate after the dialog, with gate_after
};

template <class Chosen>
using DialogWork = std::function<std::expected<nlohmann::ordered_json, AppError>(DialogChoice<Chosen>&)>;

// Runs the check before, the dialog and then `work` on the blocking pool,
// answering `reply` with the first refusal, the dialog's failure, the
// cancelled answer or the work's answer.
template <class Chosen>
void answer_after_dialog(App& app, Reply reply, NativeDialog<Chosen> dialog, const DialogPolicy& policy,
                         std::type_identity_t<DialogWork<Chosen>> work) {
  std::optional<vx::db::User> user;
  if (policy.before) {
    auto checked = policy.before(app);
    if (!checked) return reply.reject(std::move(checked.error()));
    user = std::move(*checked);
  }
  auto shared = std::make_shared<Reply>(std::move(reply));
  dialog.ask(app, [&app, shared, cancelled = std::move(dialog.cancelled), gate_after = policy.gate_after,
                   user = std::move(user),
                   work = std::move(work)](std::expected<std::optional<Chosen>, AppError> chosen) mutable {
    if (!chosen) return shared->reject(std::move(chosen.error()));
    if (!*chosen) return shared->resolve(cancelled);
    auto choice = std::make_shared<DialogChoice<Chosen>>(DialogChoice<Chosen>{std::move(**chosen), std::move(user)});
    answer_from_blocking(
        app, std::move(*shared),
        [&app, gate_after, choice, work = std::move(work)]() -> std::expected<nlohmann::ordered_json, AppError> {
          if (!gate_after) return work(*choice);
          return with_gate(app, [&](Gated& g) {
            choice->gated = &g;
            return work(*choice);
          });
        });
  });
}

template <class Chosen>
void answer_after_dialog(App& app, Invocation& call, NativeDialog<Chosen> dialog, const DialogPolicy& policy,
                         std::type_identity_t<DialogWork<Chosen>> work) {
  answer_after_dialog<Chosen>(app, std::move(call.reply), std::move(dialog), policy, std::move(work));
}

}  // namespace vx::app
