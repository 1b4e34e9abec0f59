#pragma once
// The session gate that every command's blocking work passes before it reads
// or writes clinic data, in a fixed order: a usable session, an open store, a
// finished clinic setup. And the envelope that runs a command's store work as
// one unit on the blocking pool behind that gate. The session mutex is
// released before the store is touched, so the gate never holds it together
// with a connection's mutex. Safe from any number of threads.

#include <expected>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

// Returns a copy of the signed-in user when the session is usable, the store
// open and the setup finished; otherwise NotAuthenticated, Locked,
// Unavailable, SetupRequired, or Database when the setup stage cannot be read.
std::expected<vx::db::User, AppError> require_session(AppState& state);

// The gate before a native dialog opens: the registered state and a usable
// session; the signed-in user it found (the blocking work passes the whole
// gate again after the dialog).
std::expected<vx::db::User, AppError> gate_before_dialog(App& app);

// What a command's work receives once through the gate.
struct Gated {
  AppState& state;
  vx::db::Db& db;
  vx::db::User user;
};

// The blocking half of every gated command: the registered state, the gate,
// the store, then `work` with them; its answer, or the gate's refusal.
template <class Work>
auto with_gate(App& app, Work&& work) -> decltype(work(std::declval<Gated&>())) {
  AppState& state = app_state(app);
  auto user = require_session(state);
  if (!user) return std::unexpected(std::move(user.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  Gated gated{state, **db, std::move(*user)};
  return work(gated);
}

using GatedWork = std::function<std::expected<nlohmann::ordered_json, AppError>(Gated&)>;

// The blocking half: the registered state, the gate, the store, then `work`.
std::expected<nlohmann::ordered_json, AppError> run_gated(App& app, const GatedWork& work);

// Runs run_gated as the command's one blocking work unit and answers `reply`
// with its value or its error reply.
void answer_gated(App& app, Reply reply, GatedWork work);

// The same for a command that hands file content to the interface: `work`
// gives the bytes, which are answered raw and wiped here once copied.
using GatedBytesWork = std::function<std::expected<vx::core::SecretBytes, AppError>(Gated&)>;
void answer_gated_bytes(App& app, Reply reply, GatedBytesWork work);

}  // namespace vx::app
