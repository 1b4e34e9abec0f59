#include "lifecycle/state_init.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "state/data_changes.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/backup/merge_restore.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "state/update_status.hpp"
#include "updater/release_install.hpp"
#include "sync/file_join_state.hpp"
#include "vx/diag/log.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/machine_seal.hpp"

namespace fs = std::filesystem;

namespace vx::app {

namespace {

bool has_entry(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

StoreOutcome failed(vx::db::DbError e) { return StoreFailed{std::move(e)}; }

// A refusal of this start, told to the clinic as the store's failure.
vx::db::DbError refusal(std::string text) { return vx::db::DbError(vx::db::IoError{0, std::move(text)}); }

StoreOutcome open_existing_store(const fs::path& d, const std::string& version) {
  auto read = vx::db::read_db_key_file(vx::db::db_key_path(d));
  if (!read) return failed(std::move(read.error()));
  if (std::holds_alternative<vx::db::KeyMissing>(*read)) return StoreNeedsRecoveryCode{std::string(kReasonKeyMissing)};
  if (std::holds_alternative<vx::db::KeyUnreadable>(*read)) {
    return StoreNeedsRecoveryCode{std::string(kReasonKeyUnreadable)};
  }
  vx::core::SecretBytes key = std::move(std::get<vx::db::KeyLoaded>(*read).key);
  auto db = vx::db::open_database_for_start((d / "db" / "dental.db").string(), key.span(), version);
  if (!db) {
    if (db.error().is(vx::db::DbErrorKind::WrongKey)) return StoreNeedsRecoveryCode{std::string(kReasonKeyMismatch)};
    return failed(std::move(db.error()));
  }
  if (auto written = vx::db::write_recovery_file(d, **db, key.span()); !written) {
    return failed(std::move(written.error()));  // the store closes here
  }
  return StoreOpened{std::move(*db), std::move(key)};
}

// Why no new store may be made in place of a missing database, if any.
std::optional<vx::db::DbError> new_store_refusal(const fs::path& d, const MigrationOutcome& migration) {
  // An unfinished restore has moved the live database aside; a new store
  // would take the place of its key file.
  if (staged_restore_pending(d)) return refusal("staged restore not applied");
  // The clinic's data is still in the older folder; an empty store here
  // would hide that.
  if (migration.kind == MigrationOutcome::Kind::Failed && has_entry(d / kLegacyNestedFolder / "db" / "dental.db")) {
    return refusal("data_folder_migration code=" + migration.code);
  }
  return std::nullopt;
}

// A key that could not be sealed: the machine key's trouble, told by what
// stands at its place, so that the start-error page says it in the
// interface's language with the path. Anything else fails as it came.
StoreOutcome seal_failed(vx::db::DbError e) {
  if (!e.is(vx::db::DbErrorKind::KeyStore) || e.text() != vx::db::SEAL_FAILED_TEXT) return failed(std::move(e));
  auto path = vx::platform::machine_key_path();
  if (!path) return StoreFailed{std::move(e), std::string(kReasonMachineKeyCannotBeMade), ""};
  struct stat st {};
  // A link is followed, as the key's reader follows it.
  const bool present = ::stat(path->c_str(), &st) == 0;
  const bool not_a_key =
      present && (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(vx::platform::MACHINE_KEY_BYTES));
  return StoreFailed{std::move(e), std::string(not_a_key ? kReasonMachineKeyNotAKey : kReasonMachineKeyCannotBeMade),
                     path->string()};
}

StoreOutcome create_new_store(const fs::path& d, const std::string& version) {
  const fs::path key_file = vx::db::db_key_path(d);
  // A key file without its database is set aside, never overwritten.
  if (has_entry(key_file)) {
    std::error_code ec;
    fs::rename(key_file, key_file.parent_path() / ("db.key.orphan-" + std::to_string(wall_now_ms())), ec);
    if (ec) return failed(vx::db::DbError::io(ec));
  }
  auto key = vx::db::new_db_key();
  if (!key) return failed(std::move(key.error()));
  if (auto written = vx::db::write_db_key_file(key_file, key->span()); !written) {
    return seal_failed(std::move(written.error()));
  }
  auto db = vx::db::open_database((d / "db" / "dental.db").string(), key->span(), version);
  if (!db) return failed(std::move(db.error()));
  return StoreOpened{std::move(*db), std::move(*key)};
}

void apply_update_marker(AppState& state) {
  const fs::path marker_path = update_marker_path(state.data_dir);
  // Normally absent; one that cannot be read is left where it is.
  auto text = vx::platform::read_file_text(marker_path, "update marker", kMarkerMaxBytes);
  if (!text) return;
  auto marker = parse_update_marker(*text);
  if (!marker) return;  // an invalid marker stays on disk
  if (marker->to == state.app_version) {
    vx::diag::log_write(vx::diag::LogLevel::Info, "update", "updated from=" + marker->from + " to=" + marker->to);
    std::lock_guard lock(state.updates_mutex);
    state.updates.just_updated = marker->to;
  }
  std::error_code ec;
  fs::remove(marker_path, ec);
}

}  // namespace

// A kill during a merge leaves its working database in the data folder: only
// this instance works there, so it is a leftover at start (a regular file
// alone: whatever else stands at its name is not the merge's). A kill during
// an update's unpack leaves a partial release in the installation; it goes
// unless an install holds the installation. The working files of killed
// backups, exports and saved files are their notes' to sweep, after the
// window is up (WorkingSweep, which setup_app starts).
void remove_working_leftovers(AppState& state) {
  const fs::path merge = vx::db::merge_temp_path(state.blobs_dir);
  for (const fs::path& file : {merge, fs::path(merge.string() + "-journal")}) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
  }
  if (auto installation = running_installation(state.app_version)) remove_install_leftovers(*installation);
}

StoreOutcome open_key_store(const fs::path& d, const std::string& version, const MigrationOutcome& migration) {
  // Only a database file reported absent counts as a first start: any other
  // failure to look must not lead to a new key.
  struct stat st {};
  const bool present = ::stat((d / "db" / "dental.db").c_str(), &st) == 0;
  const int look_errno = errno;
  if (!present) {
    if (look_errno != ENOENT && look_errno != ENOTDIR) return failed(vx::db::DbError::io(look_errno));
    // Refused before "db" is made: its presence would stop the nested-folder
    // migration from being tried again at the next start.
    if (auto refused = new_store_refusal(d, migration)) return failed(std::move(*refused));
  }
  std::error_code ec;
  fs::create_directories(d / "db", ec);
  if (ec) return failed(vx::db::DbError::io(ec));
  return present ? open_existing_store(d, version) : create_new_store(d, version);
}

std::shared_ptr<AppState> init_app_state(const fs::path& d, const std::string& version, InitOptions options) {
  auto state = std::make_shared<AppState>(d, version, std::move(options.clocks));
  state->cloud = std::move(options.cloud);
  if (options.data_folder_problem) {
    const DataFolderProblem& problem = *options.data_folder_problem;
    const bool not_a_folder = problem.kind == DataFolderProblem::Kind::NotAFolder;
    set_keystore_state(
        *state, KeystoreFailed{problem.message,
                               std::string(not_a_folder ? kReasonDataFolderNotAFolder : kReasonDataFolderCannotBeMade),
                               problem.folder.string()});
    return state;
  }

  apply_start_markers(d, state->clocks.wall_ms);
  apply_staged_restore(d, state->clocks.wall_ms, options.restore_hook);

  StoreOutcome outcome = open_key_store(d, version, options.migration);
  if (auto* opened = std::get_if<StoreOpened>(&outcome)) {
    init_after_db_open(*state, std::move(opened->db), std::move(opened->key));
    set_keystore_state(*state, KeystoreReady{});
  } else if (auto* needs = std::get_if<StoreNeedsRecoveryCode>(&outcome)) {
    set_keystore_state(*state, NeedsRecoveryCode{needs->reason, has_entry(vx::db::recovery_file_path(d))});
  } else {
    StoreFailed& failure = std::get<StoreFailed>(outcome);
    set_keystore_state(*state, KeystoreFailed{vx::db::db_error_display(failure.error), std::move(failure.reason),
                                              std::move(failure.path)});
  }

  if (auto db = db_or_unavailable(*state)) {
    if (auto policy = load_stored_sync_policy(**db)) {
      std::lock_guard lock(state->sync_scheduler->schedule_mutex);
      state->sync_scheduler->schedule.policy = *policy;
    }
  }

  remove_working_leftovers(*state);
  apply_update_marker(*state);
  if (auto db = db_or_unavailable(*state); db && finish_committed_file_join(**db, state->clocks.wall_ms())) {
    vx::diag::log_write(vx::diag::LogLevel::Info, "join", "file join finished at start");
  }

  {
    std::lock_guard lock(state->keystore_mutex);
    if (const auto* f = std::get_if<KeystoreFailed>(&state->keystore)) {
      vx::diag::log_write(vx::diag::LogLevel::Error, "startup", "failed " + f->message.substr(0, f->message.find(':')));
    }
  }
  // The start's own reads are done (on this one thread, through the writing
  // connection); the reading connection opens at the next read.
  if (auto db = db_or_unavailable(*state)) (*db)->end_start_reads();
  return state;
}

}  // namespace vx::app
