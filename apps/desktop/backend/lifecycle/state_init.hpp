#pragma once
// Building the one application state at start: the initial values, the cloud
// client, the requests the previous run left, the key and the store, the
// stored sync policy and the update marker. It never fails: every problem is
// absorbed or recorded in the key-store state, which the interface shows.
// Runs once on the main thread before the state is shared.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "state/app_state.hpp"
#include "cloud/cloud_client.hpp"
#include "lifecycle/data_folder.hpp"
#include "state/markers.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

struct InitOptions {
  // The outcome of this start's nested-folder migration.
  MigrationOutcome migration;
  StateClocks clocks = system_state_clocks();
  std::optional<CloudClient> cloud = built_in_cloud_client();
  RestoreStepHook restore_hook;  // tests stop a staged restore part way
  // Why the data folder cannot be used at all (make_data_folder's): the
  // store is then failed with it, and nothing in the folder is tried.
  std::optional<DataFolderProblem> data_folder_problem;
};

// The outcome of loading the key and opening the store.
struct StoreOpened {
  std::unique_ptr<vx::db::Db> db;
  vx::core::SecretBytes key;
};
struct StoreNeedsRecoveryCode {
  std::string reason;  // "keyMissing", "keyUnreadable" or "keyMismatch"
};
struct StoreFailed {
  vx::db::DbError error;
  std::string reason{};  // empty, or the machine key's reason (keystore_state.hpp)
  std::string path{};    // with a reason: the machine key's path
};
using StoreOutcome = std::variant<StoreOpened, StoreNeedsRecoveryCode, StoreFailed>;

// Opens the store of `data_folder` with its key file, or creates a new key and
// store when the folder has no database. A new store is never made while a
// staged restore is pending or a failed nested-folder migration left a
// database in the older folder, and an existing key file is never replaced.
StoreOutcome open_key_store(const std::filesystem::path& data_folder, const std::string& version,
                            const MigrationOutcome& migration);

// Builds the application state of `data_folder` for program version `version`.
std::shared_ptr<AppState> init_app_state(const std::filesystem::path& data_folder, const std::string& version,
                                         InitOptions options = {});

}  // namespace vx::app
