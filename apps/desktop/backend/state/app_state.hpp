#pragma once
// AppState: the one process-wide state of the native side, built once at
// start, registered with the App before any command runs and never replaced.
// It holds the data folder, the open store (or why it is not open), the key
// the store was opened with, the session, the sync scheduling state, the
// update status, the cloud client and the selections that live between two
// commands. Each mutable part has its own mutex and none is held with
// another; `db` and `app_handle` are set once and then read without a lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_error.hpp"
#include "state/keystore_state.hpp"
#include "state/session.hpp"
#include "state/sync_scheduler.hpp"
#include "state/update_status.hpp"
#include "vx/cloud/client.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"

namespace vx::app {

class App;

// The open database, set at most once; readers never block.
class DbCell {
 public:
  // Keeps `db` and returns true when the cell was empty; otherwise the held
  // handle stays, `db` is closed and the result is false.
  bool set(std::unique_ptr<vx::db::Db> db);
  // The handle, or null while the store is not open.
  vx::db::Db* get() const { return ptr_.load(std::memory_order_acquire); }

 private:
  std::mutex set_mutex_;
  std::unique_ptr<vx::db::Db> owned_;
  std::atomic<vx::db::Db*> ptr_{nullptr};
};

// The application handle for code that runs outside a command (the data-change
// notifier). Set once by the start-up routine; the App outlives its state.
class AppHandleCell {
 public:
  // Stores `app` and returns true when the cell was empty.
  bool set(App& app) {
    App* expected = nullptr;
    return app_.compare_exchange_strong(expected, &app, std::memory_order_acq_rel);
  }
  App* get() const { return app_.load(std::memory_order_acquire); }

 private:
  std::atomic<App*> app_{nullptr};
};

// The backup chosen for a restore and the key material that unlocks it
// (wiped when replaced or dropped).
struct RestoreChoice {
  std::filesystem::path file;
  vx::core::SecretBytes key;
};

// The one open spreadsheet import; its kinds (a migration of another
// program's workbook, a re-import of an export) derive from it.
class ImportSession {
 public:
  virtual ~ImportSession() = default;
};

// The clocks rules of the state read; tests replace them before sharing.
struct StateClocks {
  std::function<std::int64_t()> wall_ms;  // Unix milliseconds, 0 before 1970
  std::function<MonoTime()> monotonic;
};
StateClocks system_state_clocks();

struct AppState {
  AppState(std::filesystem::path data_dir, std::string app_version, StateClocks clocks = system_state_clocks());
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path data_dir;
  const std::filesystem::path blobs_dir;
  const std::string app_version;
  const StateClocks clocks;

  DbCell db;
  std::shared_ptr<AppHandleCell> app_handle = std::make_shared<AppHandleCell>();

  std::mutex db_key_mutex;
  std::optional<vx::core::SecretBytes> db_key;

  std::mutex keystore_mutex;
  KeystoreState keystore = KeystoreReady{};

  std::mutex session_mutex;
  SessionState session;

  std::mutex restore_choice_mutex;
  std::optional<RestoreChoice> restore_choice;

  std::mutex import_session_mutex;
  std::unique_ptr<ImportSession> import_session;

  std::shared_ptr<SyncScheduler> sync_scheduler;
  std::optional<vx::cloud::CloudClient> cloud;

  std::mutex updates_mutex;
  UpdateState updates;

  std::atomic<bool> backup_busy{false};
  std::atomic<bool> join_cancel_requested{false};
  // Raised by import_cancel before it waits for the import session's lock,
  // so that a long import job can see the request while it runs.
  std::atomic<std::uint64_t> import_cancel_requests{0};
};

// The registered state, or null before the start-up routine registered it.
std::shared_ptr<AppState> try_app_state(App& app);

// Where the data folder `data_dir` keeps the notes of the folders its
// writers are saving into (vx::platform::WorkingFolderNote), swept at start.
std::filesystem::path working_notes_folder(const std::filesystem::path& data_dir);
// The registered state's; empty (no notes kept) before it is registered.
std::filesystem::path working_notes_folder(App& app);

// The answer when blocking work finds no registered state: a programming
// error, so Internal.
inline AppError state_not_registered() { return AppError::internal("the application state is not registered"); }

// The registered state; a missing one is a programming error that ends the
// program through the crash path.
AppState& app_state(App& app);

// The open database, or Unavailable carrying keystore_state_debug of the
// current key-store state.
std::expected<vx::db::Db*, AppError> db_or_unavailable(AppState& state);

// A copy of the key-store state, taken under its lock.
KeystoreState keystore_state_snapshot(AppState& state);

// Replaces the key-store state under its lock.
void set_keystore_state(AppState& state, KeystoreState next);

// Installs a store opened with a recovered key: only while the key-store
// state asks for the recovery code (Forbidden "database is already open"
// otherwise, `db` then closed); runs init_after_db_open and sets Ready.
std::expected<void, vx::db::DbError> install_recovered_database(AppState& state, std::unique_ptr<vx::db::Db> db,
                                                                vx::core::SecretBytes key);

}  // namespace vx::app
