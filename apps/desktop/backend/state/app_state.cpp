/*
 * Builds the shared application state and gives access to it. Callers reach it through the App,
 * then read the database pointer without a lock or copy the key-store state under its mutex.
 * Recovery ties the two together: it checks both, hands over the store, then marks the key store
 * ready.
 */
#include "state/app_state.hpp"

#include "app/app.hpp"
#include "state/data_changes.hpp"
#include "vx/diag/crash.hpp"

namespace vx::app {

bool DbCell::set(std::unique_ptr<vx::db::Db> db) {
  std::lock_guard lock(set_mutex_);
  if (owned_) return false;  // `db` closes as it goes out of scope
  owned_ = std::move(db);
  // Published last, with release order paired with the acquire in get(), so a reader that sees the
  // pointer also sees the finished Db. owned_ is never replaced afterwards, so the pointer stays
  // good while the cell lives.
  ptr_.store(owned_.get(), std::memory_order_release);
  return true;
}

StateClocks system_state_clocks() {
  return StateClocks{
      .wall_ms =
          [] {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            return ms < 0 ? std::int64_t{0} : static_cast<std::int64_t>(ms);
          },
      .monotonic = [] { return std::chrono::steady_clock::now(); },
  };
}

// Members initialise in declaration order: blobs_dir reads the data_dir member and sync_scheduler
// calls clocks, so each must stay declared after what it uses.
AppState::AppState(std::filesystem::path dir, std::string version, StateClocks state_clocks)
    : data_dir(std::move(dir)),
      blobs_dir(data_dir / "blobs"),
      app_version(std::move(version)),
      clocks(std::move(state_clocks)),
      sync_scheduler(std::make_shared<SyncScheduler>(clocks.wall_ms())) {}

std::shared_ptr<AppState> try_app_state(App& app) { return app.try_state<AppState>(); }

std::filesystem::path working_notes_folder(const std::filesystem::path& data_dir) { return data_dir / "working"; }

std::filesystem::path working_notes_folder(App& app) {
  auto state = try_app_state(app);
  return state ? working_notes_folder(state->data_dir) : std::filesystem::path();
}

AppState& app_state(App& app) {
  // The App keeps its registered state for as long as it lives.
  AppState* state = try_app_state(app).get();
  VX_CHECK(state != nullptr, "the application state is registered before any command runs");
  return *state;
}

std::expected<vx::db::Db*, AppError> db_or_unavailable(AppState& state) {
  if (vx::db::Db* db = state.db.get()) return db;
  return std::unexpected(AppError::unavailable(keystore_state_debug(keystore_state_snapshot(state))));
}

KeystoreState keystore_state_snapshot(AppState& state) {
  std::lock_guard lock(state.keystore_mutex);
  // The copy is made before the guard unlocks, so callers never touch the guarded value.
  return state.keystore;
}

void set_keystore_state(AppState& state, KeystoreState next) {
  std::lock_guard lock(state.keystore_mutex);
  state.keystore = std::move(next);
}

std::expected<void, vx::db::DbError> install_recovered_database(AppState& state, std::unique_ptr<vx::db::Db> db,
                                                                vx::core::SecretBytes key) {
  // Both must hold: the state asks for the code and the cell is empty. A refusal drops `key` too.
  if (!std::holds_alternative<NeedsRecoveryCode>(keystore_state_snapshot(state)) || state.db.get() != nullptr) {
    return std::unexpected(vx::db::DbError::forbidden("database is already open"));
  }
  init_after_db_open(state, std::move(db), std::move(key));
  set_keystore_state(state, KeystoreReady{});
  return {};
}

}  // namespace vx::app
